#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "World.h"
#include "platform/Win32Platform.h"

namespace kvr::contract {
namespace {

constexpr SECURITY_INFORMATION kWholeSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

class Win32World : public World {
 public:
  Win32World() : pc_(GetModuleHandleA(nullptr)) {}
  ~Win32World() override {
    for (HWND window : windows_) DestroyWindow(window);
  }
  Platform& platform() override { return pc_.platform; }
  bool real() const override { return true; }
  const char* lacks(Trait trait) const override {
    if (trait == Trait::kCreationTime)
      return "Wine keeps no creation time (it reports the last-write time)";
    return nullptr;
  }
  // Wine's drive Z: is the Unix root, whose /dev/full refuses every write.
  std::string fullVolumeFile() override { return "Z:\\dev\\full"; }
  std::string freshFolder() override {
    CreateDirectoryA("C:\\kvrcontract", nullptr);
    // Wine reuses process ids from run to run: count on until the folder is new.
    for (;;) {
      const std::string folder = "C:\\kvrcontract\\" + std::to_string(GetCurrentProcessId()) + "_" +
                                 std::to_string(++counter_);
      if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) {
        return folder;
      }
    }
  }
  void putFile(const std::string& path, const std::string& bytes) override {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> fileBytes(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void plantLink(const std::string& link, const std::string& target, bool hard) override {
    if (hard) {
      CreateHardLinkA(link.c_str(), target.c_str(), nullptr);
      return;
    }
    // Wine runs a Unix program in the Unix folder of the current directory,
    // and gives no usable handle to wait on: the link is waited for. A
    // missing target is made for that moment (Wine shows a link only through
    // its target) and removed again, so the link is left dangling.
    const bool dangling = GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (dangling) putFile(target, "");
    const std::size_t slash = link.rfind('\\');
    const std::string folder = link.substr(0, slash);
    std::string command =
        "/bin/ln -s " + target.substr(target.rfind('\\') + 1) + " " + link.substr(slash + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                       &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      for (int i = 0; i < 1500 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(20);
    }
    if (dangling) DeleteFileA(target.c_str());
  }
  bool takeName(const std::string& path, const std::string& bytes,
                const std::string& linkTarget) override {
    // Only Wine has a side that its share modes do not reach.
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return false;
    const std::size_t slash = path.rfind('\\');
    const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
    const std::string done = folder + "\\taken.flag";
    DeleteFileA(done.c_str());
    const std::string make =
        linkTarget.empty() ? "printf " + bytes + " > .taker"
                           : "ln -s " + linkTarget.substr(linkTarget.rfind('\\') + 1) + " .taker";
    std::string command =
        "/bin/sh -c \"" + make + " && mv -f .taker " + name + " && touch taken.flag\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
      return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // No usable handle to wait on (see plantLink): the flag is waited for.
    for (int i = 0; i < 1500 && GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(20);
    return DeleteFileA(done.c_str()) != 0;
  }
  std::shared_ptr<void> holdOpen(const std::string& path, std::uint32_t share) override {
    static_assert(kShareRead == FILE_SHARE_READ && kShareWrite == FILE_SHARE_WRITE &&
                  kShareDelete == FILE_SHARE_DELETE);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return nullptr;
    return std::shared_ptr<void>(held, [](HANDLE h) { CloseHandle(h); });
  }
  void putSecurity(const std::string& path, const std::string& sddl) override {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
      return;
    SetFileSecurityA(path.c_str(), kWholeSecurity, descriptor);
    LocalFree(descriptor);
  }
  std::string securityOf(const std::string& path) override {
    DWORD needed = 0;
    GetFileSecurityA(path.c_str(), kWholeSecurity, nullptr, 0, &needed);
    if (needed == 0) return std::string();
    std::vector<unsigned char> descriptor(needed);
    if (!GetFileSecurityA(path.c_str(), kWholeSecurity, descriptor.data(), needed, &needed))
      return std::string();
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                              kWholeSecurity, &text, nullptr))
      return std::string();
    std::string sddl = text;
    LocalFree(text);
    return sddl;
  }
  std::string freshRegistryKey() override {
    for (;;) {
      const std::string path = "Software\\kvrcontract\\" + std::to_string(GetCurrentProcessId()) +
                               "_" + std::to_string(++counter_);
      HKEY key = nullptr;
      DWORD disposition = 0;
      if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, &disposition) != ERROR_SUCCESS) {
        return path;
      }
      RegCloseKey(key);
      if (disposition == REG_CREATED_NEW_KEY) return path;
    }
  }
  void removeRegistryKey(const std::string& keyPath) override {
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str());
  }
  void openWindow(const std::string& className, const std::string& title) override {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className.c_str();
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    HWND window = CreateWindowA(className.c_str(), title.c_str(), WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window) windows_.push_back(window);
  }

 private:
  win32::Win32Platform pc_;
  int counter_ = 0;
  std::vector<HWND> windows_;
};

}  // namespace

std::unique_ptr<World> MakeWorld() {
  return std::make_unique<Win32World>();
}

}  // namespace kvr::contract
