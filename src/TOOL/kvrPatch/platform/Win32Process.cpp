#include <windows.h>

#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {

std::optional<std::string> Win32Process::moduleFileName() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(GetModuleHandleA(nullptr), path, MAX_PATH);
  // A full buffer means the path was cut.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::string(path, length);
}

std::uint16_t Win32Process::userUiLanguage() {
  return GetUserDefaultUILanguage();
}

std::string Win32Process::windowsDirectory() {
  char path[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(path, length);
}

Result<MutexState> Win32Process::takeNamedMutex(const char* name) {
  KernelHandle mutex(CreateMutexA(nullptr, TRUE, name));
  const DWORD error = GetLastError();  // read right after the call that set it
  // A name that exists but may not be opened (a copy running as another
  // user, SYSTEM among them, made it) is held by another copy too.
  if (!mutex) {
    if (error == ERROR_ACCESS_DENIED) return MutexState::kAlreadyExists;
    return Failure(error);
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ReleaseMutex(mutex.get());
    return MutexState::kAlreadyExists;  // the handle closes here
  }
  // Created and owned: held until the process ends, never released.
  mutex.release();
  return MutexState::kCreated;
}

std::size_t Win32Process::charLength(const char* text) {
  return static_cast<std::size_t>(CharNextA(text) - text);
}

std::optional<std::string> Win32Process::utf8Of(const std::string& ansi) {
  if (ansi.empty()) return std::string();
  if (ansi.size() > 0x7FFFFFFF) return std::nullopt;
  const int length = static_cast<int>(ansi.size());
  const int wideLength =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, wide.data(),
                          wideLength) != wideLength)
    return std::nullopt;
  const int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                          nullptr) != utf8Length)
    return std::nullopt;
  return utf8;
}

}  // namespace kvr::win32
