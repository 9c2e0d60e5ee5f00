// SettingsLoader on the in-memory PC with 1,000, 10,000 and 100,000 FILEn
// entries. The loads run in every iteration, one after the other, so the
// ratios of their times (counters `ratio_10000_over_1000` and
// `ratio_100000_over_10000`) are taken within one run: a loader that grows
// linearly gives about 10, and anything above about 12 means it grows worse
// than linearly. The loader reads each plain-text settings file in one pass
// through the file layer, as the tool does; the in-memory PC's profile store
// is not asked.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "EncodedIni.h"
#include "FakePlatform.h"
#include "base/MessageCatalogue.h"
#include "settings/OnePassProfile.h"
#include "settings/SettingsLoader.h"

namespace kvr::bench {
namespace {

using testing::Enc;
using testing::IniEntry;

// A PC whose patch description lists `count` files, and whose product is
// installed.
void PutSettings(fake::FakePlatform& pc, int count) {
  std::vector<IniEntry> install = {Enc("TARGET", "0"),
                                   Enc("MODULE_TYPE", "0"),
                                   Enc("MODULE_NM_E", "Patch 3"),
                                   Enc("VERSION", "V80"),
                                   Enc("VERSION_DISP", "V8.0"),
                                   Enc("PTNO", "3"),
                                   Enc("FILES", std::to_string(count))};
  for (int n = 1; n <= count; ++n) {
    const std::string name = "module" + std::to_string(n) + ".dll";
    install.push_back(
        Enc("FILE" + std::to_string(n), std::string(n % 2 ? "0," : "1,") + name + ",bin\\" + name));
  }
  pc.files.put("C:\\patch\\kvrIni.ini", testing::EncodedIniText({{"INSTALL", install}}));
  pc.files.put("C:\\WINDOWS\\Kovra.ini",
               testing::EncodedIniText({{"LICENSE",
                                         {Enc("VERSION", "V80"), Enc("PTNO", "2"),
                                          Enc("DIR", "C:\\Program Files\\Kovra")}}}));
}

// Seconds one load of `count` files takes, on a PC set up before the clock
// starts.
double TimeLoad(int count, benchmark::State& state) {
  fake::FakePlatform pc;
  PutSettings(pc, count);
  MessageCatalogue catalogue(pc.messages);
  RunContext context;

  const auto start = std::chrono::steady_clock::now();
  // As the tool loads: each file read once, through the file layer.
  OnePassProfile onePass(pc.platform.profile, pc.platform.files);
  Platform platform = pc.platform;
  Platform loading{platform.process, platform.messages, platform.clock,
                   onePass,          platform.files,    platform.registry,
                   platform.desktop, platform.record,   platform.hashing};
  const Outcome result = SettingsLoader(context, loading, catalogue);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  if (result != Outcome::kSuccess || context.files.size() != static_cast<std::size_t>(count) ||
      !pc.profile.log().empty())
    state.SkipWithError("the load failed or went through the profile store");
  return took.count();
}

void BM_SettingsLoaderFiles1000To100000(benchmark::State& state) {
  double seconds[3] = {0, 0, 0};
  for (auto _ : state) {
    double iteration = 0;
    for (int i = 0; i < 3; ++i) {
      const double took = TimeLoad(i == 0 ? 1000 : i == 1 ? 10000 : 100000, state);
      seconds[i] += took;
      iteration += took;
    }
    state.SetIterationTime(iteration);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_1000"] = 1000 * seconds[0] / n;
  state.counters["ms_10000"] = 1000 * seconds[1] / n;
  state.counters["ms_100000"] = 1000 * seconds[2] / n;
  state.counters["ratio_10000_over_1000"] = seconds[1] / seconds[0];
  state.counters["ratio_100000_over_10000"] = seconds[2] / seconds[1];
}

BENCHMARK(BM_SettingsLoaderFiles1000To100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvr::bench
