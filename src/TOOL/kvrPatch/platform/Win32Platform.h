// The real platform: each interface of the seam made of the Win32 calls (8-bit
// "A" variants) that the tool relies on. The only code that includes
// <windows.h> is in the Win32*.cpp files beside this header.
#pragma once

#include "platform/Platform.h"

namespace kvr::win32 {

class Win32Process : public Process {
 public:
  std::optional<std::string> moduleFileName() override;
  std::uint16_t userUiLanguage() override;
  std::string windowsDirectory() override;
  Result<MutexState> takeNamedMutex(const char* name) override;
  std::size_t charLength(const char* text) override;
  std::optional<std::string> utf8Of(const std::string& ansi) override;
};

class Win32Messages : public Messages {
 public:
  // `instance` is the program's instance handle (an HINSTANCE), whose string
  // table is loaded.
  explicit Win32Messages(void* instance) : instance_(instance) {}
  std::string loadString(unsigned id, std::size_t capacity) override;
  int showBox(const char* text, const char* caption, std::uint32_t style) override;

 private:
  void* instance_;
};

class Win32Clock : public Clock {
 public:
  void sleepMs(std::uint32_t ms) override;
  std::uint64_t elapsedMs() override;
};

class Win32Profile : public Profile {
 public:
  std::string read(const char* section, const char* key, const char* path) override;
  Result<void> write(const char* section, const char* key, const char* value,
                     const char* path) override;
};

class Win32Files : public Files {
 public:
  Result<std::uint32_t> attributes(const char* path) override;
  Result<void> setAttributes(const char* path, std::uint32_t attributes) override;
  Result<std::vector<std::string>> namesIn(const char* folder, const char* pattern) override;
  Result<std::unique_ptr<ReadableFile>> openRead(const char* path) override;
  Result<std::unique_ptr<ReadableFile>> openReadShared(const char* path) override;
  Result<std::unique_ptr<WritableFile>> createWrite(const char* path, CreateMode mode) override;
  Result<std::unique_ptr<WritableFile>> reopenStaged(const char* path, const FileId& id) override;
  Result<void> copy(const char* source, const char* destination, bool failIfExists) override;
  Result<void> replace(const char* from, const char* to) override;
  Result<void> remove(const char* path) override;
  Result<void> removeRegularFile(const char* path) override;
  Result<void> flushFile(const char* path) override;
  Result<void> flushFolder(const char* folder) override;
  std::vector<Result<void>> flushAll(const std::vector<WritableFile*>& files) override;
  Result<void> setTimes(const char* path, const FileTimes& times) override;
  Result<void> probeExclusiveWrite(const char* path) override;
  Result<void> probeReplaceable(const char* path) override;
  Result<std::uint64_t> freeSpace(const char* folder) override;
  Result<void> link(const char* existing, const char* name) override;
  Result<void> makePrivateFolder(const char* path) override;
  Result<void> removeFolder(const char* path) override;
  // Win32Restart.cpp
  Result<std::vector<FileHolder>> holdersOf(const char* path) override;
  Result<void> replaceAtRestart(const char* from, const char* to) override;
  Result<std::vector<RestartMove>> movesAtRestart() override;
};

class Win32Registry : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> open(RootKey root, const char* keyPath) override;
};

class Win32Desktop : public Desktop {
 public:
  WindowId findByClass(const char* className) override;
  WindowId findByTitle(const char* title) override;
  Result<void> postQuit(WindowId window) override;
  Result<std::unique_ptr<ProcessWatch>> watchOwner(WindowId window) override;
};

class Win32Hashing : public Hashing {
 public:
  // The thread that hashes the bytes the provider's computations are given,
  // so that the caller goes on reading and writing meanwhile.
  class Worker;

  // Where the digests come from: the processor's SHA instructions when it
  // has them, else the system's provider; or always the provider.
  enum class Source { kFastest, kProvider };

  explicit Win32Hashing(Source source = Source::kFastest);
  Win32Hashing(const Win32Hashing&) = delete;
  Win32Hashing& operator=(const Win32Hashing&) = delete;
  ~Win32Hashing() override;
  // Every computation must end before this object does.
  std::unique_ptr<Sha256> startSha256() override;

 private:
  // The provider context (HCRYPTPROV), acquired at the first computation and
  // shared by all: acquiring one costs far more than hashing a small file.
  std::uintptr_t provider_ = 0;
  bool processor_;
  std::unique_ptr<Worker> worker_;
  bool workerRefused_ = false;
};

// The run record, appended to a file under the Windows directory; opened at
// the first event. Anything that stands in the way turns it off silently.
class Win32RunRecord : public RunRecord {
 public:
  Win32RunRecord();
  ~Win32RunRecord() override;
  void write(RecordLevel level, const std::string& text) override;

 private:
  struct File;  // the open file, owned
  bool Open();
  bool tried_ = false;
  std::unique_ptr<File> file_;
};

// All of the above for one process, bundled as the tool's Platform.
struct Win32Platform {
  explicit Win32Platform(void* instance) : messages(instance) {}
  Win32Process process;
  Win32Messages messages;
  Win32Clock clock;
  Win32Profile profile;
  Win32Files files;
  Win32Registry registry;
  Win32Desktop desktop;
  Win32RunRecord record;
  Win32Hashing hashing;
  Platform platform{process, messages, clock, profile, files, registry, desktop, record, hashing};

  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;
};

}  // namespace kvr::win32
