// The run record on disk: <Windows directory>\Logs\kvrPatch\kvrPatch.log,
// UTF-8 with CRLF line ends, one older file kept as kvrPatch.lo_.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/Win32FileIdentity.h"
#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

constexpr ULONGLONG kRotateAbove = 1024 * 1024;
constexpr std::size_t kLineBound = 4096;

// A folder of the record's path: created when missing; never a junction or
// link, which could send an elevated write elsewhere.
bool PlainFolder(const std::string& path) {
  CreateDirectoryA(path.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Appends `text` in code page `codePage` to `utf16`.
void AppendWide(std::wstring& utf16, UINT codePage, const char* text, std::size_t size) {
  if (size == 0) return;
  const int length = static_cast<int>(size);
  const int wide = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (wide <= 0) return;
  const std::size_t at = utf16.size();
  utf16.resize(at + static_cast<std::size_t>(wide));
  MultiByteToWideChar(codePage, 0, text, length, &utf16[at], wide);
}

// The record's text as UTF-8, cut on a character boundary to the line bound:
// ANSI, except the marked pieces in code page 932.
std::string Utf8(const std::string& text) {
  std::wstring utf16;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find(kRecordCp932Begin, at);
    AppendWide(utf16, CP_ACP, text.data() + at, std::min(begin, text.size()) - at);
    if (begin == std::string::npos) break;
    std::size_t end = text.find(kRecordCp932End, begin + 1);
    if (end == std::string::npos) end = text.size();
    AppendWide(utf16, 932, text.data() + begin + 1, end - begin - 1);
    at = end + 1;
  }
  if (utf16.empty()) return std::string();
  const int wide = static_cast<int>(utf16.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
  if (utf8.size() > kLineBound) {
    std::size_t cut = kLineBound;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
    utf8 += "...";
  }
  return utf8;
}

FileHandle OpenForAppend(const std::string& path, DWORD disposition) {
  return FileHandle(CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

const char* LevelWord(RecordLevel level) {
  switch (level) {
    case RecordLevel::kWarning:
      return "warning";
    case RecordLevel::kError:
      return "error";
    case RecordLevel::kInfo:
      break;
  }
  return "info";
}

}  // namespace

struct Win32RunRecord::File {
  FileHandle handle;
};

Win32RunRecord::Win32RunRecord() = default;
Win32RunRecord::~Win32RunRecord() = default;

bool Win32RunRecord::Open() {
  if (tried_) return static_cast<bool>(file_);
  tried_ = true;
  char windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::string logs = std::string(windows, length) + "\\Logs";
  const std::string folder = logs + "\\kvrPatch";
  if (!PlainFolder(logs) || !PlainFolder(folder)) return false;
  const std::string path = folder + "\\kvrPatch.log";

  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
      return false;
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kRotateAbove) {
      MoveFileExA(path.c_str(), (folder + "\\kvrPatch.lo_").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }

  // Appends only; a viewer may read it meanwhile. A file held by another
  // program without sharing fails at once: the record is then skipped. A
  // missing record is made new, never through a link of its name (a dangling
  // link refuses CREATE_NEW); one made by another run meanwhile is opened.
  FileHandle file = OpenForAppend(path, OPEN_EXISTING);
  if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = OpenForAppend(path, CREATE_NEW);
    if (!file && GetLastError() == ERROR_FILE_EXISTS) file = OpenForAppend(path, OPEN_EXISTING);
  }
  if (!file) return false;
  // Nothing but the record itself is appended to: not a link's target, not a
  // file that has another name elsewhere.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !ReachesOnlyItself(file.get(), path.c_str()))
    return false;
  file_ = std::make_unique<File>(File{std::move(file)});
  return true;
}

void Win32RunRecord::write(RecordLevel level, const std::string& text) {
  if (!Open()) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char head[64];
  std::snprintf(head, sizeof head, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] %-7s ", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                static_cast<unsigned long>(GetCurrentProcessId()), LevelWord(level));
  const std::string line = head + Utf8(text) + "\r\n";
  DWORD written = 0;
  if (!WriteFile(file_->handle.get(), line.data(), static_cast<DWORD>(line.size()), &written,
                 nullptr))
    file_.reset();  // a record that fails stays silent for the rest of the run
}

}  // namespace kvr::win32
