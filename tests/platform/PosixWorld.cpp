// kvrPack's Linux host as a contract-test PC: its files, profile, hashing and
// process facts are the ones kvrPack hands to the tool's own code. A fresh
// folder under the system's temporary folder holds what a test makes; it is
// removed when the world ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "World.h"
#include "base/RecordLine.h"
#include "host/HostPlatform.h"
#include "host/NoWaitClock.h"

namespace kvr::contract {
namespace {

namespace fs = std::filesystem;

// Stands in for the string table: every lookup gives an empty text and every message box returns
// 0, matching the kStringTable lack below.
class NoMessages : public Messages {
 public:
  std::string loadString(unsigned, std::size_t) override { return std::string(); }
  int showBox(const char*, const char*, std::uint32_t) override { return 0; }
};

// Every key open fails with kFileNotFound, so code under test sees a registry that holds no keys
// at all.
class NoRegistry : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> open(RootKey, const char*) override {
    return Failure(error::kFileNotFound);
  }
};

// No window is ever found (id 0), and posting a quit or watching an owner fails with
// kInvalidWindowHandle.
class NoDesktop : public Desktop {
 public:
  WindowId findByClass(const char*) override { return 0; }
  WindowId findByTitle(const char*) override { return 0; }
  Result<void> postQuit(WindowId) override { return Failure(error::kInvalidWindowHandle); }
  Result<std::unique_ptr<ProcessWatch>> watchOwner(WindowId) override {
    return Failure(error::kInvalidWindowHandle);
  }
};

class PosixWorld : public World {
 public:
  // mkdtemp swaps the trailing XXXXXX for unique characters in place and creates that folder; if
  // it fails, root_ stays empty. The first fresh folder, named 1, then becomes the Windows
  // directory, and the module path is set beneath it in backslash spelling.
  PosixWorld() : host_(pack::MakeHostPlatform()) {
    std::string pattern = (fs::temp_directory_path() / "kvrcontract.XXXXXX").string();
    if (mkdtemp(&pattern[0])) root_ = pattern;
    const std::string windows = freshFolder();
    host_->SetWindowsDirectory(windows);
    host_->SetModulePath(windows + "\\kvrPatch.exe");
  }
  // Removes the whole test tree; the error_code overload keeps a failed removal from throwing out
  // of the destructor.
  ~PosixWorld() override {
    std::error_code error;
    if (!root_.empty()) fs::remove_all(root_, error);
  }
  Platform& platform() override { return platform_; }
  bool real() const override { return false; }
  // Gives the reason each listed trait cannot be shown on this host; every enumerator named here
  // has a text, and nullptr comes back only for a value outside the switch.
  const char* lacks(Trait trait) const override {
    switch (trait) {
      case Trait::kRegistry:
        return "Linux has no registry; kvrPack's Linux host looks at none";
      case Trait::kDesktop:
        return "Linux has no desktop of Windows windows; kvrPack asks no program to quit";
      case Trait::kStringTable:
        return "kvrPack's Linux host has no string table of its own";
      case Trait::kNamedMutex:
        return "kvrPack's Linux host takes no single-instance guard";
      case Trait::kWindowsPaths:
        return "Linux paths have no drive letter; the host's process facts are what kvrPack sets";
      case Trait::kAnsiCodePage:
        return "the Linux host's ANSI code page is UTF-8";
      case Trait::kShareModes:
        return "Linux has no share modes: an open file refuses no other use";
      case Trait::kCaseFoldedNames:
        return "Linux file names match letter case exactly";
      case Trait::kFileSecurity:
        return "kvrPack's Linux host writes only files of its own and carries no security";
      case Trait::kCreationTime:
        return "Linux keeps no creation time (the host reports the last-write time)";
      case Trait::kRestartMoves:
        return "kvrPack's Linux host schedules nothing for a restart";
    }
    return nullptr;
  }
  // The backslash spelling of Linux's /dev/full, a device on which every write fails for lack of
  // space.
  std::string fullVolumeFile() override { return "\\dev\\full"; }
  // counter_ is bumped before use, so folders are numbered 1, 2, 3 under root_. A creation error
  // is ignored, and the host path is turned into the tool's spelling, or an empty string when
  // SeamPath gives none.
  std::string freshFolder() override {
    const fs::path folder = fs::path(root_) / std::to_string(++counter_);
    std::error_code error;
    fs::create_directories(folder, error);
    return host_->SeamPath(folder.string()).value_or(std::string());
  }
  // Truncates any earlier content and writes in binary, so bytes such as "\r\n" land unchanged.
  void putFile(const std::string& path, const std::string& bytes) override {
    std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Reads the whole file through stream iterators; a file that cannot be opened gives nullopt
  // rather than an empty string.
  std::optional<std::string> fileBytes(const std::string& path) override {
    std::ifstream in(Native(path), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A symbolic link stores only the target's file name, so it resolves relative to the link's own
  // folder; link errors are ignored.
  void plantLink(const std::string& link, const std::string& target, bool hard) override {
    std::error_code error;
    if (hard) {
      fs::create_hard_link(Native(target), Native(link), error);
    } else {
      fs::create_symlink(fs::path(Native(target)).filename(), Native(link), error);
    }
  }
  // Builds the new content beside the path as ".taker" (a file, or a symbolic link when linkTarget
  // is set), then renames it over the path so the name passes to it in one step. The result
  // reflects the rename alone, because rename resets error on success.
  bool takeName(const std::string& path, const std::string& bytes,
                const std::string& linkTarget) override {
    const std::string taker = Native(path) + ".taker";
    std::error_code error;
    if (linkTarget.empty()) {
      std::ofstream(taker, std::ios::binary) << bytes;
    } else {
      fs::create_symlink(fs::path(Native(linkTarget)).filename(), taker, error);
    }
    fs::rename(taker, Native(path), error);
    return !error;
  }
  // Linux has no share modes: nothing is held against anyone.
  std::shared_ptr<void> holdOpen(const std::string&, std::uint32_t) override { return nullptr; }
  // Security, registry keys and windows have no counterpart here, so these do nothing and return
  // empty texts, in line with the lacks above.
  void putSecurity(const std::string&, const std::string&) override {}
  std::string securityOf(const std::string&) override { return std::string(); }
  std::string freshRegistryKey() override { return std::string(); }
  void removeRegistryKey(const std::string&) override {}
  void openWindow(const std::string&, const std::string&) override {}

 private:
  // Turns a path in the tool's backslash spelling into the one Linux opens.
  std::string Native(const std::string& seamPath) { return host_->HostSpelling(seamPath); }

  std::unique_ptr<pack::HostPlatform> host_;
  NoMessages messages_;
  pack::NoWaitClock clock_;
  NoRegistry registry_;
  NoDesktop desktop_;
  NoRecord record_;
  // Declared after host_ and the No* members because members are initialised in declaration order
  // and platform_ holds references to each of them.
  Platform platform_{host_->process(), messages_, clock_,  host_->profile(), host_->files(),
                     registry_,        desktop_,  record_, host_->hashing()};
  // Empty when mkdtemp failed; the destructor then removes nothing.
  std::string root_;
  int counter_ = 0;
};

}  // namespace

// Each call builds a separate world with its own temporary folder.
std::unique_ptr<World> MakeWorld() {
  return std::make_unique<PosixWorld>();
}

}  // namespace kvr::contract
