// ShiftCopy against a plain copy of the same 64 MiB file on the real disk.
// ShiftCopy writes beside the destination, flushes and moves; the byte
// transform and the durability should cost little next to the copy itself:
// compare BM_ShiftCopy with BM_PlainBlockCopy (a durable plain copy: large
// blocks through the same Files, flushed, moved over the destination) and
// BM_FileCopy (the platform copy, not flushed).
// BM_ShiftCopyAgainstPlainCopies runs all three in every iteration and gives
// the ratios within one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "host/HostPlatform.h"
#include "steps/ShiftCopy.h"

namespace kvr::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 64u << 20;

// A folder with a 64 MiB source file, removed when done.
class Scratch {
 public:
  Scratch() : folder_(fs::temp_directory_path() / ("kvr_bench_" + std::to_string(Unique()))) {
    fs::create_directories(folder_);
    std::vector<char> block(1u << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    std::unique_ptr<WritableFile> out = files.createWrite(source().c_str(), CreateMode::kAlways);
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      out->write(block.data(), block.size());
    }
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  // Spelled with backslashes, as the tool spells paths; the host layer reads them
  // as the host's separators.
  std::string source() const { return Spelled(folder_ / "source.bin"); }
  std::string destination() const { return Spelled(folder_ / "destination.bin"); }
  std::string temporary() const { return Spelled(folder_ / "plain.tmp"); }

  // The local disk through kvrPack's host layer, the tool's seam on Linux.
  std::unique_ptr<pack::HostPlatform> host = pack::MakeHostPlatform();
  Files& files = host->files();
  fake::FakeProcess process;
  fake::FakeClock clock;
  fake::FakeRecord record;
  FileWork work{files, process, clock, record};

 private:
  static unsigned Unique() { return std::random_device{}(); }
  static std::string Spelled(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text)
      if (c == '/') c = '\\';
    return text;
  }
  fs::path folder_;
};

// A durable plain copy through the same Files: large blocks, flushed, moved
// over the destination.
void PlainBlockCopy(Scratch& scratch) {
  {
    std::unique_ptr<ReadableFile> in = scratch.files.openRead(scratch.source().c_str());
    std::unique_ptr<WritableFile> out =
        scratch.files.createWrite(scratch.temporary().c_str(), CreateMode::kAlways);
    std::vector<char> block(1u << 20);
    for (;;) {
      const Result<std::size_t> got = in->read(block.data(), block.size());
      if (!got || *got == 0) break;
      out->write(block.data(), *got);
    }
    out->flush();
  }
  scratch.files.replace(scratch.temporary().c_str(), scratch.destination().c_str());
}

void BM_ShiftCopy(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    if (!ShiftCopy(FileMode::kShifted, ShiftWay::kRestore, scratch.source().c_str(),
                   scratch.destination().c_str(), scratch.work)
             .ok()) {
      state.SkipWithError("ShiftCopy failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainBlockCopy(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) PlainBlockCopy(scratch);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_FileCopy(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    scratch.files.copy(scratch.source().c_str(), scratch.destination().c_str(), false);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

template <typename Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// All three copies of the same file in every iteration; the reported time is
// ShiftCopy's, the counters its ratio to each plain copy.
void BM_ShiftCopyAgainstPlainCopies(benchmark::State& state) {
  Scratch scratch;
  double shift = 0, block = 0, file = 0;
  for (auto _ : state) {
    bool copied = false;
    const double took = Seconds([&] {
      copied = ShiftCopy(FileMode::kShifted, ShiftWay::kRestore, scratch.source().c_str(),
                         scratch.destination().c_str(), scratch.work)
                   .ok();
    });
    if (!copied) {
      state.SkipWithError("ShiftCopy failed");
      break;
    }
    shift += took;
    state.SetIterationTime(took);
    block += Seconds([&] { PlainBlockCopy(scratch); });
    file += Seconds([&] {
      scratch.files.copy(scratch.source().c_str(), scratch.destination().c_str(), false);
    });
  }
  state.counters["shift_over_block_copy"] = shift / block;
  state.counters["shift_over_file_copy"] = shift / file;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_ShiftCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainBlockCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShiftCopyAgainstPlainCopies)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace kvr::bench
