#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Win32FileIdentity.h"
#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"

namespace kvr::win32 {
namespace {

std::uint64_t FromFileTime(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(std::uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return time;
}

// The failure of the call that just failed, with its code.
Failure LastFailure() {
  return Failure(GetLastError());
}

// Done, or the failure of the call that just failed.
Result<void> Checked(BOOL done) {
  if (done) return {};
  return LastFailure();
}

Result<FileTimes> TimesOf(HANDLE handle) {
  FILETIME creation, lastAccess, lastWrite;
  if (!GetFileTime(handle, &creation, &lastAccess, &lastWrite)) return LastFailure();
  return FileTimes{FromFileTime(creation), FromFileTime(lastAccess), FromFileTime(lastWrite)};
}

// Deletes the file when its last handle closes; the handle needs DELETE access.
Result<void> MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return Checked(
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
}

// A file's id as the tool compares it on Windows: its number on its volume
// (see FileIdentity; the volume is 0).
FileId IdOf(const FileIdentity& identity) {
  return FileId{0, identity.index};
}

DWORD ClampToDword(std::size_t size) {
  constexpr std::size_t kMax = std::numeric_limits<DWORD>::max();
  return static_cast<DWORD>(size < kMax ? size : kMax);
}

class Win32ReadableFile : public ReadableFile {
 public:
  explicit Win32ReadableFile(FileHandle handle) : handle_(std::move(handle)) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, ClampToDword(size), &got, nullptr)) return LastFailure();
    return static_cast<std::size_t>(got);
  }

  Result<FileTimes> times() override { return TimesOf(handle_.get()); }

  Result<std::uint64_t> size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) return LastFailure();
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  FileHandle handle_;
};

constexpr DWORD kWidePathBound = 1024;  // wide characters, terminator included

// The full path of an ANSI path in the long-path form ("\\?\C:\x",
// "\\?\UNC\server\x"), which a rename by handle takes whatever its length;
// empty when it cannot be had.
std::wstring LongFormOf(const char* path) {
  wchar_t wide[kWidePathBound];
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathBound) == 0)
    return std::wstring();
  wchar_t full[kWidePathBound];
  const DWORD length = GetFullPathNameW(wide, kWidePathBound, full, nullptr);
  if (length == 0 || length >= kWidePathBound) return std::wstring();
  const std::wstring text(full, length);
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

class Win32WritableFile : public WritableFile {
 public:
  // `path`: the name a new file was created under (empty for another file).
  Win32WritableFile(FileHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  Result<void> write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(handle_.get(), bytes, ClampToDword(size), &written, nullptr))
        return LastFailure();
      // A write that makes no progress is a failure: the volume took nothing.
      if (written == 0) return Failure(ERROR_DISK_FULL);
      bytes += written;
      size -= written;
    }
    return {};
  }

  Result<void> setTimes(const FileTimes& times) override {
    const FILETIME creation = ToFileTime(times.creation);
    const FILETIME lastAccess = ToFileTime(times.lastAccess);
    const FILETIME lastWrite = ToFileTime(times.lastWrite);
    return Checked(SetFileTime(handle_.get(), &creation, &lastAccess, &lastWrite));
  }

  Result<FileTimes> times() override { return TimesOf(handle_.get()); }

  Result<void> setAttributes(std::uint32_t attributes) override {
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return Checked(SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic));
  }

  Result<void> copySecurityFrom(const char* path) override {
    constexpr SECURITY_INFORMATION kWhole =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    constexpr DWORD kBound = 64 * 1024;  // far above any real descriptor
    // Most descriptors fit the first buffer: one look at the file, not two.
    std::vector<unsigned char> descriptor(4096);
    DWORD needed = 0;
    if (!GetFileSecurityA(path, kWhole, descriptor.data(), static_cast<DWORD>(descriptor.size()),
                          &needed)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size())
        return LastFailure();
      if (needed > kBound) return Failure(ERROR_INSUFFICIENT_BUFFER);
      descriptor.resize(needed);
      if (!GetFileSecurityA(path, kWhole, descriptor.data(), needed, &needed)) return LastFailure();
    }
    if (SetKernelObjectSecurity(handle_.get(), kWhole, descriptor.data())) return {};
    // Without the privilege to give ownership away, the rest still comes.
    if (GetLastError() == ERROR_INVALID_OWNER)
      return Checked(SetKernelObjectSecurity(handle_.get(), kWhole & ~OWNER_SECURITY_INFORMATION,
                                             descriptor.data()));
    return LastFailure();
  }

  Result<void> flush() override { return Checked(FlushFileBuffers(handle_.get())); }

  Result<void> discard() override { return MarkForDeletion(handle_.get()); }

  Result<void> checkName() override {
    if (path_.empty()) return Failure(ERROR_INVALID_PARAMETER);
    const std::optional<FileIdentity> mine = IdentityOf(handle_.get());
    if (!mine) return LastFailure();
    // Opened for its attributes only, which no share mode refuses; the name
    // itself, not what a link of that name reaches. The numbers are compared
    // on one volume: the file is held open, so its number is nobody else's
    // there, and a name in a folder moved to another volume is not the
    // tool's file either way.
    FileHandle named(
        CreateFileA(path_.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::optional<FileIdentity> there =
        named ? IdentityOf(named.get()) : std::optional<FileIdentity>();
    if (!there || (there->attributes & FILE_ATTRIBUTE_REPARSE_POINT) || there->index != mine->index)
      return Failure(ERROR_FILE_INVALID);
    return {};
  }

  Result<FileId> id() override {
    const std::optional<FileIdentity> identity = IdentityOf(handle_.get());
    if (!identity) return LastFailure();
    return IdOf(*identity);
  }

  Result<std::size_t> read(void* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!ReadFile(handle_.get(), buffer, ClampToDword(size), &got, nullptr)) return LastFailure();
    return static_cast<std::size_t>(got);
  }

  Result<void> moveOver(const char* destination) override {
    if (const Result<void> named = checkName(); !named) return named;
    const std::wstring target = LongFormOf(destination);
    if (target.empty()) return Failure(ERROR_INVALID_NAME);
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    if (!SetFileInformationByHandle(handle_.get(), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())))
      return LastFailure();
    path_.assign(destination);
    return {};
  }

  HANDLE handle() const { return handle_.get(); }

 private:
  FileHandle handle_;
  std::string path_;
};

// How many flushes run at once: enough for the file system to commit them
// together instead of one after another.
constexpr std::size_t kFlushesAtOnce = 8;
constexpr SIZE_T kFlushThreadStack = 64 * 1024;

// The handles to flush and the codes they gave; each thread takes the next
// handle until none is left, so every code is written by one thread only.
struct FlushQueue {
  std::vector<HANDLE> handles;
  std::vector<std::uint32_t> codes;
  volatile LONG next = 0;
};

DWORD WINAPI FlushFromQueue(void* parameter) {
  FlushQueue& queue = *static_cast<FlushQueue*>(parameter);
  for (;;) {
    const LONG at = InterlockedIncrement(&queue.next) - 1;
    if (at < 0 || static_cast<std::size_t>(at) >= queue.handles.size()) return 0;
    if (!FlushFileBuffers(queue.handles[static_cast<std::size_t>(at)])) {
      const DWORD code = GetLastError();
      queue.codes[static_cast<std::size_t>(at)] = code != 0 ? code : ERROR_GEN_FAILURE;
    }
  }
}

}  // namespace

std::vector<Result<void>> Win32Files::flushAll(const std::vector<WritableFile*>& files) {
  FlushQueue queue;
  for (WritableFile* file : files)  // every WritableFile of this interface is one of these
    queue.handles.push_back(static_cast<Win32WritableFile*>(file)->handle());
  queue.codes.assign(files.size(), 0);
  // Helper threads as far as they can be had; this thread flushes too, so
  // without any every file is still flushed.
  std::vector<KernelHandle> helpers;
  for (std::size_t n = 1; n < kFlushesAtOnce && n < files.size(); ++n) {
    KernelHandle thread(CreateThread(nullptr, kFlushThreadStack, FlushFromQueue, &queue,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) break;
    helpers.push_back(std::move(thread));
  }
  FlushFromQueue(&queue);
  // The queue lives here: every helper has ended before it goes.
  for (const KernelHandle& thread : helpers) WaitForSingleObject(thread.get(), INFINITE);
  std::vector<Result<void>> results;
  for (const std::uint32_t code : queue.codes)
    results.push_back(code == 0 ? Result<void>() : Result<void>(Failure(code)));
  return results;
}

Result<std::uint32_t> Win32Files::attributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
  return static_cast<std::uint32_t>(attributes);
}

Result<std::vector<std::string>> Win32Files::namesIn(const char* folder, const char* pattern) {
  const std::string asked = std::string(folder) + "\\" + pattern;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileExA(asked.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
    return LastFailure();
  }
  do {
    // What the folder holds: not its own two entries.
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) return Failure(ended);
  return names;
}

Result<void> Win32Files::setAttributes(const char* path, std::uint32_t attributes) {
  return Checked(SetFileAttributesA(path, attributes));
}

Result<std::unique_ptr<ReadableFile>> Win32Files::openRead(const char* path) {
  FileHandle handle(
      CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return LastFailure();
  return std::make_unique<Win32ReadableFile>(std::move(handle));
}

Result<std::unique_ptr<ReadableFile>> Win32Files::openReadShared(const char* path) {
  FileHandle handle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return LastFailure();
  return std::make_unique<Win32ReadableFile>(std::move(handle));
}

Result<std::unique_ptr<WritableFile>> Win32Files::createWrite(const char* path, CreateMode mode) {
  // A new file is never reached through a link of its name: CREATE_NEW fails
  // on any existing name, and the link itself is not followed.
  // A new file is the tool's own: it is also opened to set its security, and
  // without that where the folder's rights do not grant it.
  const bool fresh = mode == CreateMode::kNew;
  const DWORD disposition = fresh ? CREATE_NEW : CREATE_ALWAYS;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (fresh ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;
  FileHandle handle(CreateFileA(path, access | (fresh ? WRITE_DAC | WRITE_OWNER : 0), 0, nullptr,
                                disposition, flags, nullptr));
  if (!handle && fresh && GetLastError() == ERROR_ACCESS_DENIED)
    handle = FileHandle(CreateFileA(path, access, 0, nullptr, disposition, flags, nullptr));
  if (!handle) return LastFailure();
  return std::make_unique<Win32WritableFile>(std::move(handle), fresh ? path : "");
}

Result<std::unique_ptr<WritableFile>> Win32Files::reopenStaged(const char* path, const FileId& id) {
  // Write access too: a move through the handle is flushed through it. The
  // file's attributes are the tool's own until its move, never read-only.
  FileHandle handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | DELETE,
                                0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle) return LastFailure();
  const std::optional<FileIdentity> identity = IdentityOf(handle.get());
  if (!identity) return LastFailure();
  // The very file made, and its only name: nobody can reach it by a name of
  // their own after its move. (A link of `path` to that very file, which Wine
  // follows whatever the flags say, reaches what was made: it passes.) A
  // number freed and given to a new file since is caught by the caller's
  // check of the bytes.
  if ((identity->attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      identity->links != 1 || !(IdOf(*identity) == id))
    return Failure(ERROR_FILE_INVALID);
  return std::make_unique<Win32WritableFile>(std::move(handle), path);
}

Result<void> Win32Files::copy(const char* source, const char* destination, bool failIfExists) {
  return Checked(CopyFileA(source, destination, failIfExists ? TRUE : FALSE));
}

Result<void> Win32Files::replace(const char* from, const char* to) {
  return Checked(MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

Result<void> Win32Files::remove(const char* path) {
  return Checked(DeleteFileA(path));
}

Result<void> Win32Files::removeRegularFile(const char* path) {
  // The name itself is opened, never what a link or junction points to.
  FileHandle handle(CreateFileA(
      path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return Failure(code);
  }
  const std::optional<FileIdentity> identity = IdentityOf(handle.get());
  if (!identity) return LastFailure();
  const DWORD notRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // A link followed anyway (Wine does), or a file with another name too, is
  // left alone: nothing outside the name asked for is changed or deleted.
  if ((identity->attributes & notRegular) || !ReachesOnlyItself(handle.get(), path))
    return Failure(ERROR_ACCESS_DENIED);
  if (identity->attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    basic.FileAttributes = identity->attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic))
      return LastFailure();
  }
  return MarkForDeletion(handle.get());
}

Result<void> Win32Files::flushFile(const char* path) {
  FileHandle handle(
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return LastFailure();
  return Checked(FlushFileBuffers(handle.get()));
}

Result<void> Win32Files::flushFolder(const char* folder) {
  // The folder the moves went into: a link or junction of that name is
  // followed, as the moves followed it.
  FileHandle handle(CreateFileA(folder, GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return LastFailure();
  return Checked(FlushFileBuffers(handle.get()));
}

Result<void> Win32Files::setTimes(const char* path, const FileTimes& times) {
  FileHandle handle(CreateFileA(path, FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return LastFailure();
  const FILETIME creation = ToFileTime(times.creation);
  const FILETIME lastAccess = ToFileTime(times.lastAccess);
  const FILETIME lastWrite = ToFileTime(times.lastWrite);
  return Checked(SetFileTime(handle.get(), &creation, &lastAccess, &lastWrite));
}

Result<void> Win32Files::probeExclusiveWrite(const char* path) {
  FileHandle handle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return LastFailure();
  return {};
}

Result<void> Win32Files::probeReplaceable(const char* path) {
  // DELETE is the access a move over the file asks of its destination. (Wine
  // refuses that move while anyone at all holds the file; the move's own
  // retries wait that out.)
  FileHandle handle(
      CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return LastFailure();
  return {};
}

Result<std::uint64_t> Win32Files::freeSpace(const char* folder) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr)) return LastFailure();
  return static_cast<std::uint64_t>(available.QuadPart);
}

Result<void> Win32Files::link(const char* existing, const char* name) {
  return Checked(CreateHardLinkA(name, existing, nullptr));
}

Result<void> Win32Files::makePrivateFolder(const char* path) {
  // Full access for the system and the administrators, nothing inherited
  // from the parent, passed on to everything made inside.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return LastFailure();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const BOOL made = CreateDirectoryA(path, &attributes);
  const DWORD code = made ? 0 : GetLastError();
  LocalFree(descriptor);
  if (!made && code != ERROR_ALREADY_EXISTS) return Failure(code);
  // The name itself, never what a link of that name points to.
  FileHandle handle(CreateFileA(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return LastFailure();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return LastFailure();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Failure(ERROR_ACCESS_DENIED);
  return {};
}

Result<void> Win32Files::removeFolder(const char* path) {
  return Checked(RemoveDirectoryA(path));
}

}  // namespace kvr::win32
