#include "files/OnDisk.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "files/FileBytes.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kvr::pack {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// How many flushes run at once: enough for the file system to commit them
// together instead of one after another.
constexpr unsigned kFlushesAtOnce = 8;

// Flushes one file; a read-only one (kvrPack keeps a source's attributes)
// is made writable for the flush and given its attributes back. 0, or the
// system's code of the failure.
DWORD FlushFile(const fs::path& file) {
  const auto open = [&file] {
    return CreateFileW(file.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE handle = open();
  DWORD code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  // Only a file refused for writing is looked at for its read-only attribute.
  const DWORD attributes =
      code == ERROR_ACCESS_DENIED ? GetFileAttributesW(file.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool readOnly =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) {
    if (!SetFileAttributesW(file.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
      return GetLastError();
    handle = open();
    code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }
  if (handle != INVALID_HANDLE_VALUE) {
    if (!FlushFileBuffers(handle)) code = GetLastError();
    CloseHandle(handle);
  }
  if (readOnly && !SetFileAttributesW(file.c_str(), attributes) && code == 0) code = GetLastError();
  return code;
}

}  // namespace

std::string PutOnDisk(const fs::path& path) {
  std::error_code error;
  std::vector<fs::path> files;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file(error)) files.push_back(it->path());
    if (error) return "cannot be put on disk (" + error.message() + ")";
  } else {
    files.push_back(path);
  }
  std::atomic<std::size_t> next{0};
  std::vector<DWORD> codes(files.size(), 0);
  const auto flushNext = [&] {
    for (std::size_t at; (at = next++) < files.size();) codes[at] = FlushFile(files[at]);
  };
  // Helper threads as far as they can be had; this thread flushes too, so
  // without any every file is still flushed.
  std::vector<std::thread> helpers;
  try {
    for (unsigned n = 1; n < kFlushesAtOnce && n < files.size(); ++n)
      helpers.emplace_back(flushNext);
  } catch (const std::system_error&) {
  }
  flushNext();
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (codes[i] != 0)
      return "cannot be put on disk (" + Utf8Of(files[i]) + ": " +
             std::system_category().message(static_cast<int>(codes[i])) + ")";
  return std::string();
}

// The file system keeps its names in its own journal, which it commits by
// itself; a folder is not flushed by a handle of its own here.
void PutNamesOnDisk(const fs::path&) {}

#else

std::string PutOnDisk(const fs::path& path) {
  // One flush of the whole file system holding `path`: every file written
  // goes to disk together, as one `sync` would do it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    return std::string("cannot be put on disk (") + std::strerror(code) + ")";
  }
  ::close(fd);
  return std::string();
}

void PutNamesOnDisk(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace kvr::pack
