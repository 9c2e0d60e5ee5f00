// The host platform on Linux: the seam over the local file system. A seam
// path's backslashes stand for '/'; the profile follows the rules of the
// Windows profile functions (settings/ProfileText.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "FileBytes.h"
#include "HostPlatform.h"
#include "OpenSslHashing.h"
#include "PointedProcess.h"
#include "ProfileIndex.h"
#include "TextEncoding.h"
#include "settings/ProfileText.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class PosixReadable : public ReadableFile {
 public:
  explicit PosixReadable(FilePtr file) : file_(std::move(file)) {}
  std::optional<std::size_t> read(void* buffer, std::size_t size) override {
    const std::size_t got = std::fread(buffer, 1, size, file_.get());
    if (got < size && std::ferror(file_.get())) return std::nullopt;
    return got;
  }
  std::optional<FileTimes> times() override {
    struct stat status {};
    if (fstat(fileno(file_.get()), &status) != 0) return std::nullopt;
    return FileTimes{ToFileTime(status.st_mtim), ToFileTime(status.st_atim),
                     ToFileTime(status.st_mtim)};
  }
  std::optional<std::uint64_t> size() override {
    struct stat status {};
    if (fstat(fileno(file_.get()), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
  }

 private:
  FilePtr file_;
};

// The Windows error code closest to the C library's.
std::uint32_t WindowsError(int code) {
  switch (code) {
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
      return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return error::kAccessDenied;
    case EEXIST:
      return error::kFileExists;
    case ENOSPC:
      return error::kDiskFull;
    default:
      return 0x20000000u | static_cast<std::uint32_t>(code);  // not a Windows code
  }
}

class PosixWritable : public WritableFile {
 public:
  PosixWritable(FilePtr file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  ~PosixWritable() override {
    if (discarded_) {
      file_.reset();
      std::remove(path_.c_str());
    }
  }
  bool write(const void* data, std::size_t size) override {
    return std::fwrite(data, 1, size, file_.get()) == size;
  }
  bool setTimes(const FileTimes& times) override {
    if (std::fflush(file_.get()) != 0) return false;
    const timespec both[2] = {FromFileTime(times.lastAccess), FromFileTime(times.lastWrite)};
    return futimens(fileno(file_.get()), both) == 0;
  }
  std::optional<FileTimes> times() override {
    struct stat status {};
    if (std::fflush(file_.get()) != 0 || fstat(fileno(file_.get()), &status) != 0)
      return std::nullopt;
    return FileTimes{ToFileTime(status.st_mtim), ToFileTime(status.st_atim),
                     ToFileTime(status.st_mtim)};
  }
  bool setAttributes(std::uint32_t attributes) override {
    const mode_t mode = (attributes & kAttributeReadOnly) ? 0444 : 0644;
    return fchmod(fileno(file_.get()), mode) == 0;
  }
  // kvrPack writes only files of its own on Linux: they keep what they have.
  bool copySecurityFrom(const char*) override { return true; }
  bool flush() override { return std::fflush(file_.get()) == 0 && fsync(fileno(file_.get())) == 0; }
  bool discard() override {
    discarded_ = true;
    return true;
  }

 private:
  FilePtr file_;
  std::string path_;
  bool discarded_ = false;
};

class PosixFiles : public Files {
 public:
  explicit PosixFiles(const SeamSpelling& spelling) : spelling_(spelling) {}
  std::optional<std::uint32_t> attributes(const char* path) override {
    struct stat status {};
    if (stat(NativePath(path).c_str(), &status) != 0) {
      Failed();
      return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) return kAttributeDirectory;
    return (status.st_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
  }
  bool setAttributes(const char* path, std::uint32_t attributes) override {
    std::error_code error;
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(
        NativePath(path), (attributes & kAttributeReadOnly) ? write : fs::perms::owner_write,
        (attributes & kAttributeReadOnly) ? fs::perm_options::remove : fs::perm_options::add,
        error);
    return !error;
  }
  std::unique_ptr<ReadableFile> openRead(const char* path) override {
    std::error_code error;
    if (!fs::is_regular_file(NativePath(path), error)) return nullptr;
    FilePtr file(std::fopen(NativePath(path).c_str(), "rb"));
    if (!file) return nullptr;
    return std::make_unique<PosixReadable>(std::move(file));
  }
  // No share modes here: a shared read is a read.
  std::unique_ptr<ReadableFile> openReadShared(const char* path) override { return openRead(path); }
  std::unique_ptr<WritableFile> createWrite(const char* path, CreateMode mode) override {
    const std::string native = NativePath(path);
    FilePtr file(std::fopen(native.c_str(), mode == CreateMode::kNew ? "wbx" : "wb"));
    if (!file) {
      Failed();
      return nullptr;
    }
    return std::make_unique<PosixWritable>(std::move(file), native);
  }
  bool copy(const char* source, const char* destination, bool failIfExists) override {
    std::error_code error;
    const auto options =
        failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    if (!fs::copy_file(NativePath(source), NativePath(destination), options, error) || error)
      return false;
    // Like Windows' copy: the last-write time comes along.
    const auto written = fs::last_write_time(NativePath(source), error);
    if (!error) fs::last_write_time(NativePath(destination), written, error);
    return true;
  }
  bool replace(const char* from, const char* to) override {
    std::error_code error;
    fs::rename(NativePath(from), NativePath(to), error);
    if (error) return Failed(error.value());
    return SyncFolderOf(to);
  }
  bool remove(const char* path) override {
    std::error_code error;
    return fs::remove(NativePath(path), error) && !error;
  }
  bool removeRegularFile(const char* path) override {
    struct stat status {};
    const std::string native = NativePath(path);
    if (lstat(native.c_str(), &status) != 0) return errno == ENOENT || Failed();
    if (!S_ISREG(status.st_mode)) return Failed(EACCES);
    return ::unlink(native.c_str()) == 0 || Failed();
  }
  bool flushFile(const char* path) override {
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY);
    if (fd < 0) return Failed();
    const bool synced = fsync(fd) == 0;
    ::close(fd);
    return synced || Failed();
  }
  bool setTimes(const char* path, const FileTimes& times) override {
    const timespec both[2] = {FromFileTime(times.lastAccess), FromFileTime(times.lastWrite)};
    return utimensat(AT_FDCWD, NativePath(path).c_str(), both, 0) == 0 || Failed();
  }
  std::optional<std::uint64_t> freeSpace(const char* folder) override {
    struct statvfs volume {};
    if (statvfs(NativePath(folder).c_str(), &volume) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }
  std::uint32_t probeExclusiveWrite(const char* path) override {
    // No other program can hold a file here against a writer; what remains
    // is whether it can be opened for writing at all.
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return WindowsError(errno);
    ::close(fd);
    return 0;
  }
  std::uint32_t lastError() override { return lastError_; }

 private:
  std::string NativePath(const char* seamPath) const { return spelling_.NativePath(seamPath); }
  bool Failed(int code = errno) {
    lastError_ = WindowsError(code);
    return false;
  }
  // A rename is on disk once its folder is.
  bool SyncFolderOf(const char* path) {
    const fs::path folder = fs::path(NativePath(path)).parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return true;
    fsync(fd);
    ::close(fd);
    return true;
  }
  const SeamSpelling& spelling_;
  std::uint32_t lastError_ = 0;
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
  bool write(const char* section, const char* key, const char* value, const char* path) override {
    if (!section || !key || !value || !path) return false;
    const fs::path file = NativePath(path);
    parsed_.erase(file.string());
    std::error_code error;
    std::string bytes;
    if (fs::exists(file, error)) {
      const std::optional<std::string> old = ReadFileBytes(file);
      if (!old) return false;
      bytes = *old;
    }
    return WriteFileBytes(file, WriteProfileValue(bytes, section, key, value));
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
  MutexResult takeNamedMutex(const char*) override { return MutexResult::kFailed; }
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
    std::string path = fs::absolute(hostPath, error).lexically_normal().string();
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
  void SetModulePath(const std::string& seamPath) override { process_.modulePath = seamPath; }
  void SetWindowsDirectory(const std::string& seamPath) override { process_.windowsDir = seamPath; }
  int AnsiCodePage() override { return spelling_.codePage; }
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
