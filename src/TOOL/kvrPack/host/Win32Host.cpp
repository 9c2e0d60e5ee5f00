// The host platform on Windows: the tool's own Win32 profile (read in one
// pass per file) and files, and
// process facts that point the loaders at the folder being looked at.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "Run.h"
#include "files/FileBytes.h"
#include "files/TextEncoding.h"
#include "host/HostPlatform.h"
#include "host/PointedProcess.h"
#include "platform/Win32Platform.h"
#include "settings/OnePassProfile.h"

namespace kvr::pack {
namespace {

class Win32Host : public HostPlatform {
 public:
  Process& process() override { return process_; }
  Files& files() override { return files_; }
  // Each settings file is read once by a command, then its keys come from an
  // index; kvrPack's own writes go through it and are seen.
  Profile& profile() override { return onePass_; }
  Hashing& hashing() override { return hashing_; }
  Registry* registry() override { return &registry_; }
  Desktop* desktop() override { return &desktop_; }
  bool ToolRunning() override {
    // Opening a guard only looks: the handle is closed at once. A guard that
    // exists but may not be opened (another user's copy) is held too.
    for (const char* name : {kInstanceMutexName, kGlobalInstanceMutexName}) {
      HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, name);
      if (guard == nullptr) {
        if (GetLastError() == ERROR_ACCESS_DENIED) return true;
        continue;
      }
      CloseHandle(guard);
      return true;
    }
    return false;
  }

  std::optional<std::string> SeamPath(const std::string& hostPath) override {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(HostPath(hostPath), error);
    if (error) return std::nullopt;
    return ConvertText(Utf8Of(absolute.lexically_normal()), TextEncoding::kUtf8,
                       TextEncoding::kAnsi);
  }
  std::string HostSpelling(const std::string& seamPath) override {
    return ConvertText(seamPath, TextEncoding::kAnsi, TextEncoding::kUtf8).value_or(seamPath);
  }
  // As the ANSI file calls read the path: in the ANSI code page, without
  // refusing any byte.
  std::filesystem::path HostPathOf(const std::string& seamPath) override {
    if (seamPath.empty()) return std::filesystem::path();
    const int inLength = static_cast<int>(seamPath.size());
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, seamPath.data(), inLength, nullptr, 0);
    if (wideLength <= 0) return std::filesystem::path();
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, seamPath.data(), inLength, wide.data(), wideLength);
    return std::filesystem::path(std::move(wide));
  }
  void SetModulePath(const std::string& seamPath) override { process_.modulePath = seamPath; }
  void SetWindowsDirectory(const std::string& seamPath) override { process_.windowsDir = seamPath; }
  int AnsiCodePage() override { return static_cast<int>(GetACP()); }
  bool UseAnsiCodePage(int codePage) override { return codePage == AnsiCodePage(); }

 private:
  win32::Win32Process system_;
  PointedProcess process_{system_};
  win32::Win32Files files_;
  win32::Win32Profile profile_;
  OnePassProfile onePass_{profile_, files_};
  win32::Win32Hashing hashing_;
  win32::Win32Registry registry_;
  win32::Win32Desktop desktop_;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeHostPlatform() {
  return std::make_unique<Win32Host>();
}

}  // namespace kvr::pack
