// The whole silent run of the real kvrPatch.exe under Wine, timed against a
// durable plain copy of the same bytes on the same disk, and with against
// without a writable run record. Not a test: scripts/bench.sh runs it and
// docs/performance.md gives its figures. Every figure is a ratio of times
// taken in the same round.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Patch.h"
#include "platform/Win32Platform.h"
#include "settings/SourceManifest.h"

namespace kvr::e2e {
namespace {

// 100 files of 512 KiB (50 MiB) unless told otherwise.
constexpr int kDefaultFiles = 100;
constexpr std::size_t kDefaultFileKiB = 512;
constexpr double kMandatedWaitSeconds = 3.0;  // the wait after the product lookup

double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Bench {
  const int fileCount;
  const std::size_t fileSize;
  Scenario scenario{"runbench"};
  std::string installDir = scenario.folder() + "\\product";
  std::vector<std::string> sources, destinations;
  std::vector<IniEntry> install;

  Bench(int count, std::size_t size) : fileCount(count), fileSize(size) {
    MakeFolders(scenario.folder() + "\\SET\\x86");
    MakeFolders(installDir + "\\bin");
    install = {Enc("TARGET", "0"),
               Enc("MODULE_TYPE", "0"),
               Enc("MODULE_NM_E", "Bench"),
               Enc("VERSION", "10.0"),
               Enc("VERSION_DISP", "V10"),
               Enc("PTNO", "3"),
               Enc("FILES", std::to_string(fileCount))};
    for (int i = 0; i < fileCount; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      std::string bytes(fileSize, '\0');
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b * 7 + i);
      const bool shifted = i % 2 == 1;
      sources.push_back(scenario.folder() + "\\SET\\x86\\" + name);
      destinations.push_back(installDir + "\\bin\\" + name);
      WriteFileBytes(sources.back(), shifted ? Shifted(bytes) : bytes);
      WriteFileBytes(destinations.back(), "old");
      install.push_back(Enc("FILE" + std::to_string(i + 1),
                            std::string(shifted ? "1" : "0") + "," + name + ",bin\\" + name));
    }
    install.push_back(Enc("REGISTRIES", "0"));
    WritePatchDescription(scenario, install);
  }

  // The patch made revertible (REVERTIBLE=1), or not, as kvrPack build
  // --revertible would.
  void SetRevertible(bool revertible) {
    std::vector<IniEntry> entries = install;
    if (revertible) entries.push_back(Enc("REVERTIBLE", "1"));
    WritePatchDescription(scenario, entries);
  }

  // Takes the patch back (/Revert /Silent); its wall time in seconds.
  double Revert() {
    const double start = Now();
    auto tool = scenario.Start("/Revert /Silent");
    const DWORD code = tool ? tool->WaitForExit(600000).value_or(0xFFFF) : 0xFFFF;
    const double took = Now() - start;
    if (code != 0) std::printf("revert failed: %lu\n", static_cast<unsigned long>(code));
    return took;
  }

  // Writes the folder's source manifest as kvrPack build would (present), or
  // removes it, so the run checks every source while it stages it, or not.
  void SetManifest(bool present) {
    const std::string path = scenario.folder() + "\\kvrPatch.sha256";
    DeleteFileA(path.c_str());
    if (!present) return;
    win32::Win32Hashing hashing;
    std::vector<ManifestEntry> entries;
    for (int i = 0; i < fileCount; ++i) {
      const std::string bytes = ReadFileBytes(sources[i]).value_or("");
      std::unique_ptr<Sha256> sha = hashing.startSha256();
      if (!sha || !sha->update(bytes.data(), bytes.size())) return;
      const std::optional<Sha256Digest> digest = sha->finish();
      if (!digest) return;
      entries.push_back({"SET\\x86\\f" + std::to_string(i) + ".bin", bytes.size(), *digest});
    }
    WriteFileBytes(path, FormatSourceManifest(entries));
  }

  // What the run's record says its file work took, in seconds.
  struct FileWork {
    double staging = -1;
    double commit = -1;
  };

  // One silent run from level 2; its wall time in seconds. `work`, when
  // given, gets the staging and commit times the run's record tells.
  double Run(FileWork* work = nullptr) {
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
    const std::size_t recordBefore = RecordText().size();
    const double start = Now();
    auto tool = scenario.Start("/Silent");
    const DWORD code = tool ? tool->WaitForExit(600000).value_or(0xFFFF) : 0xFFFF;
    const double took = Now() - start;
    if (code != 0) std::printf("run failed: %lu\n", static_cast<unsigned long>(code));
    // A record above 1 MiB is moved aside when a run starts: the run's lines
    // are then the whole new record.
    const std::string record = RecordText();
    if (work)
      *work = FileWorkOf(record.size() < recordBefore ? record : record.substr(recordBefore));
    return took;
  }

  // Each record line starts "YYYY-MM-DD HH:MM:SS.mmm".
  static double SecondsAt(const std::string& lines, std::size_t lineStart) {
    const std::string clock = lines.substr(lineStart + 11, 12);  // HH:MM:SS.mmm
    return std::atoi(clock.c_str()) * 3600.0 + std::atoi(clock.c_str() + 3) * 60.0 +
           std::atof(clock.c_str() + 6);
  }

  // The staging: from the record line before "staged ..." to it (the looks
  // at every file, registry value and the install information, and every
  // file written, hashed when checked, and flushed), which the run does
  // while it waits for the product. The commit: from the first file's
  // "replaced" line to the level stamp's line (the moves are put on disk
  // together after the last file's line; the stamp's own few milliseconds
  // are counted too), one file's share added for the first.
  static FileWork FileWorkOf(const std::string& lines) {
    FileWork work;
    const std::size_t staged = lines.find("info    staged ");
    if (staged == std::string::npos) return work;
    const std::size_t line = lines.rfind('\n', staged);
    if (line == std::string::npos || line == 0) return work;
    const std::size_t previous = lines.rfind('\n', line - 1);
    work.staging = SecondsAt(lines, line + 1) -
                   SecondsAt(lines, previous == std::string::npos ? 0 : previous + 1);
    std::size_t first = std::string::npos, last = std::string::npos, count = 0;
    for (std::size_t at = lines.find("info    file ", staged); at != std::string::npos;
         at = lines.find("info    file ", at + 1)) {
      const std::size_t start = lines.rfind('\n', at) + 1;
      if (first == std::string::npos) first = start;
      last = start;
      ++count;
    }
    const std::size_t stamp = lines.find("info    level stamp ", staged);
    if (stamp != std::string::npos) last = lines.rfind('\n', stamp) + 1;
    if (count > 1)
      work.commit = (SecondsAt(lines, last) - SecondsAt(lines, first)) *
                    static_cast<double>(count) / static_cast<double>(count - 1);
    return work;
  }

  // The same bytes written durably the plain way: each file read whole,
  // written beside its destination in one block, flushed, moved written through.
  double DurableCopy() {
    const double start = Now();
    for (int i = 0; i < fileCount; ++i) {
      const std::string bytes = ReadFileBytes(sources[i]).value_or("");
      const std::string temporary = destinations[i] + ".copy";
      HANDLE out = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      FlushFileBuffers(out);
      CloseHandle(out);
      MoveFileExA(temporary.c_str(), destinations[i].c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    return Now() - start;
  }

  // The same replacement with the fewest Windows calls a durable one needs,
  // done the tool's way: each file read in blocks, restored where shifted and
  // written beside its destination; all flushed at once; each moved over its
  // destination through its handle; the destinations' folder flushed. No
  // checks, no security, times or attributes: what Wine's calls cost by
  // themselves.
  double FewestCalls() {
    const double start = Now();
    std::vector<HANDLE> staged;
    std::vector<char> block(64 * 1024);
    for (int i = 0; i < fileCount; ++i) {
      HANDLE in = CreateFileA(sources[i].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
      const std::string temporary = destinations[i] + ".fewest";
      HANDLE out = CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return -1;
      DWORD got = 0, written = 0;
      while (ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got) {
        if (i % 2 == 1)
          for (DWORD b = 0; b < got; ++b) block[b] = static_cast<char>(block[b] - 1);
        WriteFile(out, block.data(), got, &written, nullptr);
      }
      CloseHandle(in);
      staged.push_back(out);
    }
    FlushAll(staged);
    for (int i = 0; i < fileCount; ++i) {
      const std::wstring target =
          L"\\\\?\\" + std::wstring(destinations[i].begin(), destinations[i].end());
      std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
      auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
      rename->ReplaceIfExists = TRUE;
      rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
      std::copy(target.begin(), target.end(), rename->FileName);
      if (!SetFileInformationByHandle(staged[i], FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())))
        return -1;
    }
    const std::string folder = destinations[0].substr(0, destinations[0].rfind('\\'));
    HANDLE named = CreateFileA(folder.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE || !FlushFileBuffers(named)) return -1;
    CloseHandle(named);
    for (HANDLE file : staged) CloseHandle(file);
    return Now() - start;
  }

  // Flushes every file, eight at a time, as the tool does.
  static void FlushAll(const std::vector<HANDLE>& files) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
      threads.emplace_back([&files, t] {
        for (std::size_t i = t; i < files.size(); i += 8) FlushFileBuffers(files[i]);
      });
    for (std::thread& thread : threads) thread.join();
  }
};

// A path of this PC as Linux spells it, and a Linux path as Wine names it.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::string();
  const std::wstring wide(path.begin(), path.end());  // ASCII paths
  char* unixPath = toUnix(wide.c_str());
  const std::string out = unixPath ? unixPath : "";
  HeapFree(GetProcessHeap(), 0, unixPath);
  return out;
}
std::string DosPath(const std::string& unixPath) {
  using ToDos = WCHAR*(CDECL*)(const char*);
  const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* dos = toDos ? toDos(unixPath.c_str()) : nullptr;
  std::string out;
  for (const WCHAR* c = dos; c && *c; ++c) out += static_cast<char>(*c);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

// The physical floor of the same replacement on the same disk, measured by a
// Linux program (tests/bench/floor): every file written beside, one sync, every
// rename, the folders synced. Negative when it could not be measured.
double Floor(Bench& bench, const std::string& floorProgram) {
  if (floorProgram.empty()) return -1;
  const std::string list = bench.scenario.folder() + "\\floor.list";
  const std::string output = bench.scenario.folder() + "\\floor.out";
  std::string lines;
  for (int i = 0; i < bench.fileCount; ++i)
    lines += UnixPath(bench.sources[i]) + "\t" + UnixPath(bench.destinations[i]) + "\n";
  WriteFileBytes(list, lines);
  DeleteFileA(output.c_str());
  auto started = RunningProgram::Start("\"" + DosPath(floorProgram) + "\" \"" + UnixPath(list) +
                                       "\" \"" + UnixPath(output) + "\"");
  (void)started;  // a Linux program has no handle to wait on: its output is awaited
  if (!WaitUntil([&] { return GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES; },
                 300000))
    return -1;
  return std::atof(ReadFileBytes(output).value_or("-1").c_str());
}

// Runs with the record's folder taken away: a file of its name stops it.
double RunWithoutRecord(Bench& bench) {
  const std::string folder = RecordFolder();
  const std::string aside = folder + ".bench-aside";
  MoveFileExA(folder.c_str(), aside.c_str(), 0);
  WriteFileBytes(folder, "not a folder");
  const double took = bench.Run();
  DeleteFileA(folder.c_str());
  MoveFileExA(aside.c_str(), folder.c_str(), 0);
  return took;
}

}  // namespace
}  // namespace kvr::e2e

int main(int argc, char** argv) {
  using namespace kvr::e2e;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string floorProgram = argc > 2 ? argv[2] : "";
  const int files = argc > 3 ? std::atoi(argv[3]) : kDefaultFiles;
  const std::size_t fileKiB =
      argc > 4 ? static_cast<std::size_t>(std::atoll(argv[4])) : kDefaultFileKiB;
  if (files <= 0 || fileKiB == 0) return 2;
  std::printf("%d files of %zu KiB\n", files, fileKiB);
  Bench bench(files, fileKiB * 1024);
  bench.Run();  // warm: the files are in the cache for every measured round
  std::printf(
      "%-6s %7s %7s %7s %8s %7s %8s %7s %8s %9s %11s %12s %10s %9s %10s %12s %15s %13s %10s\n",
      "round", "run_s", "own_s", "stage_s", "commit_s", "copy_s", "fewest_s", "floor_s", "norec_s",
      "own/floor", "files/floor", "files/fewest", "work/floor", "run/norec", "own_sha/own",
      "stage_sha_s", "files_sha/floor", "rev_work/work", "revert/own");
  for (int round = 1; round <= rounds; ++round) {
    Bench::FileWork files, filesVerified;
    const double run = bench.Run(&files);
    const double copy = bench.DurableCopy();
    const double fewest = bench.FewestCalls();
    const double floor = Floor(bench, floorProgram);
    const double noRecord = RunWithoutRecord(bench);
    // The same run with every source checked against a manifest as it is staged.
    bench.SetManifest(true);
    const double verified = bench.Run(&filesVerified);
    bench.SetManifest(false);
    // The same run of a revertible patch (keeping what it replaces), then
    // the patch taken back.
    bench.SetRevertible(true);
    Bench::FileWork filesRevertible;
    const double revertible = bench.Run(&filesRevertible);
    const double revert = bench.Revert();
    bench.SetRevertible(false);
    // What a deployment waits for beyond the mandated wait; the tool's file
    // work as its record tells it (staging and commit); and its whole work:
    // what the deployment waits for, and the staging done inside the wait (a
    // staging longer than the wait is already in what comes after it).
    const double own = run - kMandatedWaitSeconds;
    const double ownVerified = verified - kMandatedWaitSeconds;
    const double work = own + std::min(files.staging, kMandatedWaitSeconds);
    const double workRevertible =
        revertible - kMandatedWaitSeconds + std::min(filesRevertible.staging, kMandatedWaitSeconds);
    std::printf(
        "%-6d %7.3f %7.3f %7.3f %8.3f %7.3f %8.3f %7.3f %8.3f %9.2f %11.2f %12.2f %10.2f %9.3f "
        "%10.2f %12.3f %15.2f %13.2f %10.2f\n",
        round, run, own, files.staging, files.commit, copy, fewest, floor, noRecord, own / floor,
        (files.staging + files.commit) / floor, (files.staging + files.commit) / fewest,
        work / floor, run / noRecord, ownVerified / own, filesVerified.staging,
        (filesVerified.staging + filesVerified.commit) / floor, workRevertible / work,
        (revert - kMandatedWaitSeconds) / own);
  }
  return 0;
}
