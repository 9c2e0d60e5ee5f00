// kvrPack build of a plain description with 1,000 and with 10,000 files, on
// the disk of the build machine. Both builds run in every iteration, one after
// the other, so the ratio of their times (counter `ratio_10000_over_1000`) is
// taken within one run: a build that grows linearly gives about 10; the bound
// kvrPack keeps is 12.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/Commands.h"
#include "host/HostPlatform.h"

namespace kvr::bench {
namespace {

namespace fs = std::filesystem;

// A description of `count` small files, every second one stored shifted, in
// a folder of its own; removed when the benchmark ends.
class PackTree {
 public:
  explicit PackTree(int count)
      : root_(fs::temp_directory_path() /
              ("kvrpack-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "files");
    std::ofstream description(root_ / "patch.txt", std::ios::binary);
    description << "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=Patch\nMODULE_NM_E=Patch\n"
                   "VERSION=10.0\nVERSION_DISP=10.0\nSPNO64=1\nPTNO=3\n";
    for (int n = 1; n <= count; ++n) {
      const std::string name = "f" + std::to_string(n) + ".dll";
      std::ofstream(root_ / "files" / name, std::ios::binary) << "file " << n << "\r\n";
      description << "FILE" << n << '=' << (n % 2) << ",files/" << name << ",bin\\" << name << '\n';
    }
  }
  ~PackTree() { fs::remove_all(root_); }

  // One build into a fresh OUTDIR; its time in seconds.
  double Build() {
    fs::remove_all(root_ / "out");
    const auto host = pack::MakeHostPlatform();
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    const int code = pack::RunPack(
        {"build", (root_ / "patch.txt").string(), (root_ / "out").string()}, out, err, *host);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (code != 0) throw std::runtime_error("build failed: " + err.str());
    return took.count();
  }

 private:
  fs::path root_;
};

void PackBuildOf1000And10000Files(benchmark::State& state) {
  PackTree small(1000), large(10000);
  double smallTotal = 0, largeTotal = 0;
  for (auto _ : state) {
    smallTotal += small.Build();
    largeTotal += large.Build();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["seconds_1000"] = smallTotal / iterations;
  state.counters["seconds_10000"] = largeTotal / iterations;
  state.counters["ratio_10000_over_1000"] = largeTotal / smallTotal;
}
BENCHMARK(PackBuildOf1000And10000Files)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace kvr::bench
