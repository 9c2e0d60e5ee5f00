// The parts of the tool's platform seam that kvrPack hands to the tool's own
// code (the settings loaders, the encoded reader, ShiftCopy), made for the
// machine kvrPack runs on: on Windows the tool's real Win32 implementation,
// on Linux a small one over the local file system.
//
// Paths inside the seam are spelled as the tool spells them: the ANSI code
// page, folders separated by backslashes. On Linux a backslash of such a path
// stands for '/', and the ANSI code page is UTF-8.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace kvr::pack {

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  // moduleFileName() gives what SetModulePath set, userUiLanguage() English
  // (US), windowsDirectory() what SetWindowsDirectory set or else the
  // system's (empty on Linux).
  virtual Process& process() = 0;
  virtual Files& files() = 0;
  virtual Profile& profile() = 0;
  // SHA-256: the system's own on Windows, OpenSSL's libcrypto on Linux.
  virtual Hashing& hashing() = 0;
  // The registry and the desktop's windows, only ever looked at (kvrPack
  // writes no value and asks no window to quit); null where the system has
  // none (Linux).
  virtual Registry* registry() = 0;
  virtual Desktop* desktop() = 0;
  // True when a copy of the tool holds its single-instance guard right now.
  virtual bool ToolRunning() = 0;
  // The absolute seam spelling of a host path given in UTF-8; nullopt when it
  // cannot be spelled in the ANSI code page.
  virtual std::optional<std::string> SeamPath(const std::string& hostPath) = 0;
  // A seam path spelled for the user: UTF-8, with the host's separators.
  virtual std::string HostSpelling(const std::string& seamPath) = 0;
  // The host path of a seam path: the file the seam's calls open by it,
  // converted by the system's code-page converter; never throws.
  virtual std::filesystem::path HostPathOf(const std::string& seamPath) = 0;
  // Where the tool's loader believes the executable to be (seam spelling).
  virtual void SetModulePath(const std::string& seamPath) = 0;
  virtual void SetWindowsDirectory(const std::string& seamPath) = 0;
  // The ANSI code page seam paths are spelled in (Windows numbers; 65001,
  // UTF-8, on Linux unless changed).
  virtual int AnsiCodePage() = 0;
  // Spells seam paths in `codePage` from now on, as a PC whose ANSI code page
  // is that one does, so that names stored in it find their files. False
  // when this host cannot (Windows has only its own).
  virtual bool UseAnsiCodePage(int codePage) = 0;
  // False where a Windows path ("C:\\...", "\\\\server\\...") names nothing of
  // this host (Linux): read as a Linux path it would be a folder in the
  // working directory.
  virtual bool ResolvesWindowsPaths() { return true; }
};

std::unique_ptr<HostPlatform> MakeHostPlatform();

}  // namespace kvr::pack
