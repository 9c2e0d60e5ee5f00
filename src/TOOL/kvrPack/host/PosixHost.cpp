// The host platform on Linux: the seam over the local file system. A seam
// path's backslashes stand for '/'; the profile follows the rules of the
// Windows profile functions (settings/ProfileText.h).
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/FileBytes.h"
#include "files/TextEncoding.h"
#include "host/HostPlatform.h"
#include "host/OpenSslHashing.h"
#include "host/PointedProcess.h"
#include "settings/ProfileIndex.h"
#include "settings/ProfileText.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// Whether `path` is absolute and has no part that normalising would change
// ("//", "." or ".."): most paths are, and need no parsing.
bool AlreadyNormal(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    const std::string_view part = path.substr(slash + 1, path.find('/', slash + 1) - slash - 1);
    if (part == "." || part == ".." || (part.empty() && slash + 1 < path.size())) return false;
  }
  return true;
}

// FILETIME counts 100 ns from 1601; Unix time seconds from 1970.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// The code page seam paths are spelled in, shared by the host's parts. A
// Linux name is UTF-8; a seam path in another code page is converted first,
// so a double-byte character whose second byte is a backslash stays whole.
struct SeamSpelling {
  int codePage = kCodePageUtf8;

  // The Linux path of a seam path; the empty text (which names nothing) when
  // it is not text of the code page.
  std::string NativePath(const char* seamPath) const {
    std::string path = seamPath ? seamPath : "";
    if (codePage != kCodePageUtf8)
      path = ConvertCodePage(path, codePage, kCodePageUtf8).value_or("");
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
};

std::uint64_t ToFileTime(const timespec& time) {
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(time.tv_sec) * 10000000ull +
         static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

timespec FromFileTime(std::uint64_t value) {
  const std::uint64_t since = value > kUnixEpochAsFileTime ? value - kUnixEpochAsFileTime : 0;
  timespec time{};
  time.tv_sec = static_cast<time_t>(since / 10000000ull);
  time.tv_nsec = static_cast<long>((since % 10000000ull) * 100);
  return time;
}

// An open file descriptor, owned. Files are read and written through it
// directly: the copies go in large blocks and need no buffer of the C
// library's between them and the system.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads up to `size` bytes: 0 at the end of the file, -1 on failure.
ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The times of an fstat in the seam's terms.
FileTimes TimesOf(const struct stat& status) {
  return FileTimes{ToFileTime(status.st_mtim), ToFileTime(status.st_atim),
                   ToFileTime(status.st_mtim)};
}

// The Windows error code closest to the C library's.
std::uint32_t WindowsError(int code) {
  switch (code) {
    case 0:
      return error::kGeneralFailure;
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return error::kAccessDenied;
    case ETXTBSY:
    case EBUSY:
      return error::kSharingViolation;
    case EEXIST:
      return error::kFileExists;
    case ENOSPC:
    case EDQUOT:
      return error::kDiskFull;
    case ENAMETOOLONG:
      return error::kFilenameTooLong;
    default:
      return 0x20000000u | static_cast<std::uint32_t>(code);  // not a Windows code
  }
}

bool IsFolder(const std::string& nativePath) {
  struct stat status {};
  return stat(nativePath.empty() ? "." : nativePath.c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode);
}

// The failure of a call on `nativePath` that set `code`. A missing name whose
// folder is missing too is "path not found", as Windows tells them apart.
Failure FailureAt(const std::string& nativePath, int code) {
  if (code == ENOENT && !IsFolder(fs::path(nativePath).parent_path().string()))
    return Failure(error::kPathNotFound);
  return Failure(WindowsError(code));
}

// The failure of the C library call that just set errno.
Failure LastFailure() {
  return Failure(WindowsError(errno));
}

// A rename onto `nativePath` is on disk once its folder is.
void SyncFolder(const std::string& nativePath) {
  const fs::path folder = fs::path(nativePath).parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

class PosixReadable : public ReadableFile {
 public:
  explicit PosixReadable(Fd file) : file_(std::move(file)) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    const ssize_t got = ReadSome(file_.get(), buffer, size);
    if (got < 0) return LastFailure();
    return static_cast<std::size_t>(got);
  }
  Result<FileTimes> times() override {
    struct stat status {};
    if (fstat(file_.get(), &status) != 0) return LastFailure();
    return TimesOf(status);
  }
  Result<std::uint64_t> size() override {
    struct stat status {};
    if (fstat(file_.get(), &status) != 0) return LastFailure();
    return static_cast<std::uint64_t>(status.st_size);
  }

 private:
  Fd file_;
};

class PosixWritable : public WritableFile {
 public:
  PosixWritable(Fd file, std::string path, bool fresh, const SeamSpelling& spelling)
      : file_(std::move(file)), path_(std::move(path)), fresh_(fresh), spelling_(spelling) {}
  ~PosixWritable() override {
    if (discarded_) std::remove(path_.c_str());
  }
  Result<void> write(const void* data, std::size_t size) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(file_.get(), next, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastFailure();
      // A write that made no progress: the volume took no more.
      if (n == 0) return Failure(error::kDiskFull);
      next += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }
  Result<void> setTimes(const FileTimes& times) override {
    const timespec both[2] = {FromFileTime(times.lastAccess), FromFileTime(times.lastWrite)};
    if (futimens(file_.get(), both) != 0) return LastFailure();
    return {};
  }
  Result<FileTimes> times() override {
    struct stat status {};
    if (fstat(file_.get(), &status) != 0) return LastFailure();
    return TimesOf(status);
  }
  Result<void> setAttributes(std::uint32_t attributes) override {
    const mode_t mode = (attributes & kAttributeReadOnly) ? 0444 : 0644;
    if (fchmod(file_.get(), mode) != 0) return LastFailure();
    return {};
  }
  // kvrPack writes only files of its own on Linux: they keep what they have.
  // A `path` that is not there has no security to give.
  Result<void> copySecurityFrom(const char* path) override {
    struct stat status {};
    const std::string native = spelling_.NativePath(path);
    if (stat(native.c_str(), &status) != 0) return FailureAt(native, errno);
    return {};
  }
  Result<void> flush() override {
    if (fsync(file_.get()) != 0) return LastFailure();
    return {};
  }
  Result<void> discard() override {
    discarded_ = true;
    return {};
  }
  // No rename through a descriptor here: the name is proven to reach this
  // very file (device and inode, not a link) right before it is moved.
  Result<void> checkName() override {
    if (!fresh_) return Failure(error::kInvalidParameter);
    struct stat mine {
    }, there{};
    if (fstat(file_.get(), &mine) != 0) return LastFailure();
    if (lstat(path_.c_str(), &there) != 0 || !S_ISREG(there.st_mode) ||
        there.st_dev != mine.st_dev || there.st_ino != mine.st_ino)
      return Failure(error::kFileInvalid);
    return {};
  }
  Result<void> moveOver(const char* destination) override {
    if (const Result<void> named = checkName(); !named) return named;
    const std::string target = spelling_.NativePath(destination);
    if (std::rename(path_.c_str(), target.c_str()) != 0) return FailureAt(target, errno);
    SyncFolder(target);
    path_ = target;
    return {};
  }
  Result<FileId> id() override {
    struct stat mine {};
    if (fstat(file_.get(), &mine) != 0) return LastFailure();
    return FileId{static_cast<std::uint64_t>(mine.st_dev), static_cast<std::uint64_t>(mine.st_ino)};
  }
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    if (!readable_) return Failure(error::kAccessDenied);
    const ssize_t got = ReadSome(file_.get(), buffer, size);
    if (got < 0) return LastFailure();
    return static_cast<std::size_t>(got);
  }
  void setReadable() { readable_ = true; }

 private:
  Fd file_;
  std::string path_;
  bool readable_ = false;
  bool fresh_ = false;
  const SeamSpelling& spelling_;
  bool discarded_ = false;
};

class PosixFiles : public Files {
 public:
  explicit PosixFiles(const SeamSpelling& spelling) : spelling_(spelling) {}
  Result<std::vector<std::string>> namesIn(const char* folder, const char* pattern) override {
    const std::string native = NativePath(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(native.c_str()), closedir);
    // A folder that is not there is a path not found, as the system says.
    if (!listing) return errno == ENOENT ? Failure(error::kPathNotFound) : FailureAt(native, errno);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0)
        names.push_back(name);
    }
    return names;
  }
  Result<std::uint32_t> attributes(const char* path) override {
    struct stat status {};
    const std::string native = NativePath(path);
    if (stat(native.c_str(), &status) != 0) return FailureAt(native, errno);
    if (S_ISDIR(status.st_mode)) return kAttributeDirectory;
    return (status.st_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
  }
  Result<void> setAttributes(const char* path, std::uint32_t attributes) override {
    std::error_code error;
    const std::string native = NativePath(path);
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(
        native, (attributes & kAttributeReadOnly) ? write : fs::perms::owner_write,
        (attributes & kAttributeReadOnly) ? fs::perm_options::remove : fs::perm_options::add,
        error);
    if (error) return FailureAt(native, error.value());
    return {};
  }
  Result<std::unique_ptr<ReadableFile>> openRead(const char* path) override {
    const std::string native = NativePath(path);
    // Only a regular file is read: Windows opens no folder as a file, and a
    // pipe (opened without waiting for a writer) would wait at its first read.
    Fd file(::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return FailureAt(native, errno);
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return LastFailure();
    if (!S_ISREG(status.st_mode)) return Failure(error::kAccessDenied);
    return std::make_unique<PosixReadable>(std::move(file));
  }
  // No share modes here: a shared read is a read.
  Result<std::unique_ptr<ReadableFile>> openReadShared(const char* path) override {
    return openRead(path);
  }
  Result<std::unique_ptr<WritableFile>> createWrite(const char* path, CreateMode mode) override {
    const std::string native = NativePath(path);
    const int flags =
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (mode == CreateMode::kNew ? O_EXCL : 0);
    Fd file(::open(native.c_str(), flags, 0666));
    if (!file) return FailureAt(native, errno);
    return std::make_unique<PosixWritable>(std::move(file), native, mode == CreateMode::kNew,
                                           spelling_);
  }
  Result<std::unique_ptr<WritableFile>> reopenStaged(const char* path, const FileId& id) override {
    const std::string native = NativePath(path);
    Fd file(::open(native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return errno == ELOOP ? Failure(error::kFileInvalid) : FailureAt(native, errno);
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return LastFailure();
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !(FileId{static_cast<std::uint64_t>(status.st_dev),
                 static_cast<std::uint64_t>(status.st_ino)} == id))
      return Failure(error::kFileInvalid);
    auto reopened = std::make_unique<PosixWritable>(std::move(file), native, true, spelling_);
    reopened->setReadable();
    return reopened;
  }
  Result<void> copy(const char* source, const char* destination, bool failIfExists) override {
    std::error_code error;
    const std::string from = NativePath(source), to = NativePath(destination);
    const auto options =
        failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    if (!fs::copy_file(from, to, options, error) || error) return MoveFailure(from, to, error);
    // Like Windows' copy: the last-write time comes along.
    const auto written = fs::last_write_time(from, error);
    if (!error) fs::last_write_time(to, written, error);
    return {};
  }
  Result<void> replace(const char* from, const char* to) override {
    std::error_code error;
    fs::rename(NativePath(from), NativePath(to), error);
    if (error) return MoveFailure(NativePath(from), NativePath(to), error);
    SyncFolderOf(to);
    return {};
  }
  Result<void> remove(const char* path) override {
    const std::string native = NativePath(path);
    if (::unlink(native.c_str()) != 0) return FailureAt(native, errno);
    return {};
  }
  Result<void> removeRegularFile(const char* path) override {
    struct stat status {};
    const std::string native = NativePath(path);
    if (lstat(native.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      return LastFailure();
    }
    // A folder, a link, or a file with a second name is not this name's alone.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) return Failure(error::kAccessDenied);
    if (::unlink(native.c_str()) != 0) return LastFailure();
    return {};
  }
  Result<void> flushFile(const char* path) override { return FlushOpened(path, O_RDONLY); }
  Result<void> flushFolder(const char* folder) override {
    return FlushOpened(folder, O_RDONLY | O_DIRECTORY);
  }
  Result<void> setTimes(const char* path, const FileTimes& times) override {
    const timespec both[2] = {FromFileTime(times.lastAccess), FromFileTime(times.lastWrite)};
    const std::string native = NativePath(path);
    if (utimensat(AT_FDCWD, native.c_str(), both, 0) != 0) return FailureAt(native, errno);
    return {};
  }
  Result<std::uint64_t> freeSpace(const char* folder) override {
    struct statvfs volume {};
    const std::string native = NativePath(folder);
    if (statvfs(native.c_str(), &volume) != 0) return FailureAt(native, errno);
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }
  Result<void> link(const char* existing, const char* name) override {
    const std::string from = NativePath(existing), to = NativePath(name);
    if (::link(from.c_str(), to.c_str()) != 0) return FailureAt(to, errno);
    return {};
  }
  Result<void> makePrivateFolder(const char* path) override {
    // Only this user's: the nearest this system has to the administrators'.
    const std::string native = NativePath(path);
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return FailureAt(native, errno);
    struct stat status {};
    if (::lstat(native.c_str(), &status) != 0) return FailureAt(native, errno);
    if (!S_ISDIR(status.st_mode)) return FailureAt(native, EACCES);
    return {};
  }
  Result<void> removeFolder(const char* path) override {
    const std::string native = NativePath(path);
    if (::rmdir(native.c_str()) != 0) return FailureAt(native, errno);
    return {};
  }
  Result<void> probeExclusiveWrite(const char* path) override {
    // No other program can hold a file here against a writer; what remains
    // is whether it can be opened for writing at all.
    const std::string native = NativePath(path);
    const int fd = ::open(native.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return FailureAt(native, errno);
    ::close(fd);
    return {};
  }
  Result<void> probeReplaceable(const char* path) override {
    // No open here refuses a rename over the file: what a move needs is the
    // name itself (not what a link of it reaches) and a folder this process
    // may change.
    const std::string native = NativePath(path);
    struct stat status {};
    if (lstat(native.c_str(), &status) != 0) return FailureAt(native, errno);
    const std::string folder = fs::path(native).parent_path().string();
    if (faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return FailureAt(folder, errno);
    return {};
  }
  // This system names no holder of a file and keeps no schedule of moves for
  // its next start: kvrPack's commands only read what a PC has scheduled.
  Result<std::vector<FileHolder>> holdersOf(const char*) override {
    return std::vector<FileHolder>{};
  }
  Result<void> replaceAtRestart(const char*, const char*) override {
    return Failure(error::kNotSupported);
  }
  Result<std::vector<RestartMove>> movesAtRestart() override { return std::vector<RestartMove>{}; }

 private:
  std::string NativePath(const char* seamPath) const { return spelling_.NativePath(seamPath); }
  // A copy or move that failed: a missing source is told by its own name,
  // any other missing name is the destination's folder.
  static Failure MoveFailure(const std::string& from, const std::string& to,
                             const std::error_code& error) {
    const int code = error ? error.value() : EIO;
    if (code != ENOENT) return Failure(WindowsError(code));
    struct stat status {};
    if (stat(from.c_str(), &status) != 0) return FailureAt(from, ENOENT);
    return FailureAt(to, ENOENT);
  }
  void SyncFolderOf(const char* path) const { SyncFolder(NativePath(path)); }
  // Opens the existing file or folder with `flags` and flushes it.
  Result<void> FlushOpened(const char* path, int flags) const {
    const std::string native = NativePath(path);
    const int fd = ::open(native.c_str(), flags);
    if (fd < 0) return FailureAt(native, errno);
    const bool synced = fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!synced) return Failure(WindowsError(code));
    return {};
  }
  const SeamSpelling& spelling_;
};

// Keeps each file it reads parsed, as long as the file's size and time of
// last change stay the same, so a loader that reads key after key does not
// read the whole file again for each.
class PosixProfile : public Profile {
 public:
  explicit PosixProfile(const SeamSpelling& spelling) : spelling_(spelling) {}
  std::string read(const char* section, const char* key, const char* path) override {
    if (!section || !key || !path) return std::string();
    const ProfileIndex* index = IndexOf(NativePath(path));
    return index ? index->value(section, key) : std::string();
  }
  Result<void> write(const char* section, const char* key, const char* value,
                     const char* path) override {
    if (!section || !key || !value || !path) return Failure(error::kInvalidParameter);
    const fs::path file = NativePath(path);
    parsed_.erase(file.string());
    std::error_code error;
    std::string bytes;
    if (fs::exists(file, error)) {
      errno = 0;
      const std::optional<std::string> old = ReadFileBytes(file);
      if (!old) return LastFailure();
      bytes = *old;
    }
    errno = 0;
    if (!WriteFileBytes(file, WriteProfileValue(bytes, section, key, value)))
      return FailureAt(file.string(), errno);
    return {};
  }

 private:
  struct ParsedFile {
    off_t size;
    timespec changed;
    ProfileIndex index;
  };

  std::string NativePath(const char* seamPath) const { return spelling_.NativePath(seamPath); }

  const ProfileIndex* IndexOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
      parsed_.erase(path);
      return nullptr;
    }
    const auto found = parsed_.find(path);
    if (found != parsed_.end() && found->second.size == status.st_size &&
        found->second.changed.tv_sec == status.st_mtim.tv_sec &&
        found->second.changed.tv_nsec == status.st_mtim.tv_nsec)
      return &found->second.index;
    const std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return nullptr;
    parsed_.erase(path);
    return &parsed_.emplace(path, ParsedFile{status.st_size, status.st_mtim, ProfileIndex(*bytes)})
                .first->second.index;
  }

  const SeamSpelling& spelling_;
  std::map<std::string, ParsedFile> parsed_;
};

// The system's own process facts: no Windows directory, no guard, no
// executable of the tool's; the ANSI code page is UTF-8.
class PosixProcess : public Process {
 public:
  explicit PosixProcess(const SeamSpelling& spelling) : spelling_(spelling) {}
  std::optional<std::string> moduleFileName() override { return std::nullopt; }
  std::uint16_t userUiLanguage() override { return 1033; }
  std::string windowsDirectory() override { return std::string(); }
  Result<MutexState> takeNamedMutex(const char*) override { return Failure(error::kNotSupported); }
  // UTF-8 has no trail byte that could be taken for a backslash; code page
  // 932 does (lead bytes 0x81-0x9F and 0xE0-0xFC).
  std::size_t charLength(const char* text) override {
    if (text[0] == '\0') return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    const bool doubleByte = spelling_.codePage == kCodePageJapanese &&
                            ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
    return doubleByte && text[1] != '\0' ? 2 : 1;
  }
  std::optional<std::string> utf8Of(const std::string& ansi) override {
    return ConvertCodePage(ansi, spelling_.codePage, kCodePageUtf8);
  }

 private:
  const SeamSpelling& spelling_;
};

class PosixHost : public HostPlatform {
 public:
  Process& process() override { return process_; }
  Files& files() override { return files_; }
  Profile& profile() override { return profile_; }
  Hashing& hashing() override { return hashing_; }
  Registry* registry() override { return nullptr; }
  Desktop* desktop() override { return nullptr; }
  bool ToolRunning() override { return false; }

  std::optional<std::string> SeamPath(const std::string& hostPath) override {
    std::error_code error;
    std::string path = AlreadyNormal(hostPath)
                           ? hostPath
                           : fs::absolute(hostPath, error).lexically_normal().string();
    // A backslash in a Linux name could not be told from a separator.
    if (error || path.find('\\') != std::string::npos) return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (char& c : path)
      if (c == '/') c = '\\';
    if (spelling_.codePage == kCodePageUtf8) return path;
    return ConvertCodePage(path, kCodePageUtf8, spelling_.codePage);
  }
  std::string HostSpelling(const std::string& seamPath) override {
    return spelling_.NativePath(seamPath.c_str());
  }
  fs::path HostPathOf(const std::string& seamPath) override {
    return fs::path(spelling_.NativePath(seamPath.c_str()));
  }
  void SetModulePath(const std::string& seamPath) override { process_.modulePath = seamPath; }
  void SetWindowsDirectory(const std::string& seamPath) override { process_.windowsDir = seamPath; }
  int AnsiCodePage() override { return spelling_.codePage; }
  bool ResolvesWindowsPaths() override { return false; }
  bool UseAnsiCodePage(int codePage) override {
    if (codePage != kCodePageUtf8 && !IsNameCodePage(codePage)) return false;
    spelling_.codePage = codePage;
    return true;
  }

 private:
  SeamSpelling spelling_;
  PosixProcess system_{spelling_};
  PointedProcess process_{system_};
  PosixFiles files_{spelling_};
  PosixProfile profile_{spelling_};
  OpenSslHashing hashing_;
};

}  // namespace

std::unique_ptr<HostPlatform> MakeHostPlatform() {
  return std::make_unique<PosixHost>();
}

}  // namespace kvr::pack
