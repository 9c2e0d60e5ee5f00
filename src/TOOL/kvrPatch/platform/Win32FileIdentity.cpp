#include "platform/Win32FileIdentity.h"

#include <string>

namespace kvr::win32 {
namespace {

constexpr DWORD kPathBound = 1024;  // wide characters, terminator included

// The path without the long-path prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x"
// is "\\s\x"), as both spellings name the same file.
std::wstring WithoutPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The full, long spelling of an ANSI path; empty when it cannot be had.
std::wstring FullLongPath(const char* path) {
  wchar_t wide[kPathBound];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathBound) == 0) return std::wstring();
  wchar_t full[kPathBound];
  const DWORD fullLength = GetFullPathNameW(wide, kPathBound, full, nullptr);
  if (fullLength == 0 || fullLength >= kPathBound) return std::wstring();
  // Short (8.3) names are spelled long, as the final path spells them.
  wchar_t longer[kPathBound];
  const DWORD longLength = GetLongPathNameW(full, longer, kPathBound);
  if (longLength == 0 || longLength >= kPathBound) return WithoutPrefix(full);
  return WithoutPrefix(longer);
}

// NtQueryInformationFile's class for a file's number on its volume, and
// what it gives.
constexpr int kFileInternalInformation = 6;
struct FileInternalInformation {
  LARGE_INTEGER indexNumber;
};
struct IoStatus {
  void* status;
  ULONG_PTR information;
};
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);

// The file's number on its volume. NTDLL is in every process from its start,
// so it is looked up there rather than imported.
std::optional<std::uint64_t> IndexOf(HANDLE handle) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll ? reinterpret_cast<QueryInformationFile>(reinterpret_cast<void (*)()>(
                                 GetProcAddress(ntdll, "NtQueryInformationFile")))
                           : nullptr;
  if (query) {
    IoStatus status{};
    FileInternalInformation internal{};
    if (query(handle, &status, &internal, sizeof internal, kFileInternalInformation) >= 0)
      return static_cast<std::uint64_t>(internal.indexNumber.QuadPart);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  const std::optional<std::uint64_t> index = IndexOf(handle);
  if (!index) return std::nullopt;
  return FileIdentity{*index, standard.NumberOfLinks, basic.FileAttributes};
}

bool ReachesOnlyItself(HANDLE handle, const char* path) {
  const std::optional<FileIdentity> identity = IdentityOf(handle);
  if (!identity || identity->links != 1) return false;
  wchar_t final[kPathBound];
  const DWORD length =
      GetFinalPathNameByHandleW(handle, final, kPathBound, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kPathBound) return false;
  const std::wstring reached = WithoutPrefix(std::wstring(final, length));
  const std::wstring asked = FullLongPath(path);
  if (asked.empty()) return false;
  return CompareStringOrdinal(reached.c_str(), static_cast<int>(reached.size()), asked.c_str(),
                              static_cast<int>(asked.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace kvr::win32
