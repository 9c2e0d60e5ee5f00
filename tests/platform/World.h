// The PC a contract test runs on: the in-memory fake natively, the real
// Windows calls under Wine, and kvrPack's Linux host natively. Each contract
// test states one reliance of the tool once and runs against all three, so
// neither the fake nor the Linux host can drift from Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace kvr::contract {

// What a PC may lack. Windows has all of them; kvrPack's Linux host serves
// kvrPack's commands, which need only files, the profile and hashing.
enum class Trait {
  kRegistry,
  kDesktop,
  kStringTable,
  kNamedMutex,
  kWindowsPaths,     // drive letters, the Windows directory, a module name
  kAnsiCodePage,     // a code page other than UTF-8 for ANSI text
  kShareModes,       // an open file that refuses others
  kCaseFoldedNames,  // file names match without regard to letter case
  kFileSecurity,     // owner, group and access list of a file
  kCreationTime,     // a file's creation time kept apart from its last-write time
  kRestartMoves,     // a schedule of moves the system makes when it next starts
};

// Skips the running test when the world lacks `trait`, saying why.
#define KVR_REQUIRE(world, trait) \
  if (const char* kvrLacks = (world)->lacks(Trait::trait)) GTEST_SKIP() << kvrLacks

// What a program holding a file open lets others do, with Windows' values.
constexpr std::uint32_t kShareRead = 0x1;
constexpr std::uint32_t kShareWrite = 0x2;
constexpr std::uint32_t kShareDelete = 0x4;

class World {
 public:
  virtual ~World() = default;
  virtual Platform& platform() = 0;
  // True for the real Windows calls (under Wine), false for the fake and the
  // Linux host.
  virtual bool real() const = 0;
  // Why this PC cannot show `trait`, or nullptr when it can.
  virtual const char* lacks(Trait) const { return nullptr; }
  // A file every write to which fails as on a full volume (kDiskFull). The
  // fake's whole disk fills once this is asked for.
  virtual std::string fullVolumeFile() = 0;
  // A new, empty folder (Windows path, no trailing backslash).
  virtual std::string freshFolder() = 0;
  // Writes a file's bytes directly, not through the seam.
  virtual void putFile(const std::string& path, const std::string& bytes) = 0;
  // A file's bytes read directly, or nullopt when there is none.
  virtual std::optional<std::string> fileBytes(const std::string& path) = 0;
  // Plants a link named `link` to the file `target` of the same folder: a
  // symbolic one (the target need not exist) or a hard one. Under Wine a
  // Unix link, made by the system's own ln, as someone with a shell would.
  virtual void plantLink(const std::string& link, const std::string& target, bool hard) = 0;
  // Gives the name `path` to another file as a program that ignores share
  // modes would: a new file holding `bytes`, or (with `linkTarget`) a
  // symbolic link to that file of the same folder, renamed over it. Under
  // Wine from the Unix side, where Windows' share modes do not bind. False
  // where nothing can pass the share modes (Windows itself).
  virtual bool takeName(const std::string& path, const std::string& bytes,
                        const std::string& linkTarget) = 0;
  // Another program opens the existing file for reading, letting others do
  // what `share` says (the kShare* bits) meanwhile, until the returned object
  // goes. Only where the world has share modes.
  virtual std::shared_ptr<void> holdOpen(const std::string& path, std::uint32_t share) = 0;
  // Sets a file's owner, group and access list, given and read as security
  // descriptor text (SDDL: "O:BAG:SYD:(A;;FA;;;WD)"); read as "" when none.
  virtual void putSecurity(const std::string& path, const std::string& sddl) = 0;
  virtual std::string securityOf(const std::string& path) = 0;
  // A new, empty registry key under HKEY_CURRENT_USER; its path from there.
  virtual std::string freshRegistryKey() = 0;
  // Deletes that key as another program would; keys opened to it stay open.
  virtual void removeRegistryKey(const std::string& keyPath) = 0;
  // A top-level window of this class and title, open until the world ends.
  virtual void openWindow(const std::string& className, const std::string& title) = 0;
};

// Defined once per program: FakeWorld.cpp and PosixWorld.cpp natively,
// Win32World.cpp for Windows.
std::unique_ptr<World> MakeWorld();

}  // namespace kvr::contract
