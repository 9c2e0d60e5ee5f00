#include "StdioFiles.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvr::bench {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A path as the tool spells it (backslashes) on the host (slashes).
std::string Host(const char* path) {
  std::string host = path;
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

class StdioReadable : public ReadableFile {
 public:
  explicit StdioReadable(FilePtr file) : file_(std::move(file)) {}
  std::optional<std::size_t> read(void* buffer, std::size_t size) override {
    const std::size_t got = std::fread(buffer, 1, size, file_.get());
    if (got < size && std::ferror(file_.get())) return std::nullopt;
    return got;
  }
  std::optional<FileTimes> times() override { return FileTimes{}; }

 private:
  FilePtr file_;
};

class StdioWritable : public WritableFile {
 public:
  StdioWritable(FilePtr file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  ~StdioWritable() override {
    if (discarded_) {
      file_.reset();
      std::remove(path_.c_str());
    }
  }
  bool write(const void* data, std::size_t size) override {
    return std::fwrite(data, 1, size, file_.get()) == size;
  }
  bool setTimes(const FileTimes&) override { return true; }
  std::optional<FileTimes> times() override { return FileTimes{}; }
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

}  // namespace

std::optional<std::uint32_t> StdioFiles::attributes(const char* path) {
  std::error_code error;
  const fs::file_status status = fs::status(Host(path), error);
  if (error || !fs::exists(status)) {
    lastError_ = error::kFileNotFound;
    return std::nullopt;
  }
  return fs::is_directory(status) ? 0x10u : kAttributeNormal;
}

bool StdioFiles::setAttributes(const char* path, std::uint32_t) {
  return attributes(path).has_value();
}

std::unique_ptr<ReadableFile> StdioFiles::openRead(const char* path) {
  FilePtr file(std::fopen(Host(path).c_str(), "rb"));
  if (!file) return nullptr;
  return std::make_unique<StdioReadable>(std::move(file));
}

std::unique_ptr<WritableFile> StdioFiles::createWrite(const char* path, CreateMode mode) {
  FilePtr file(std::fopen(Host(path).c_str(), mode == CreateMode::kNew ? "wbx" : "wb"));
  if (!file) return nullptr;
  return std::make_unique<StdioWritable>(std::move(file), Host(path));
}

bool StdioFiles::copy(const char* source, const char* destination, bool failIfExists) {
  std::error_code error;
  const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
  return fs::copy_file(Host(source), Host(destination), options, error) && !error;
}

bool StdioFiles::replace(const char* from, const char* to) {
  std::error_code error;
  fs::rename(Host(from), Host(to), error);
  return !error;
}

bool StdioFiles::remove(const char* path) {
  std::error_code error;
  return fs::remove(Host(path), error) && !error;
}

bool StdioFiles::removeRegularFile(const char* path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(Host(path), error);
  if (!fs::exists(status)) return true;
  if (!fs::is_regular_file(status)) return false;
  return fs::remove(Host(path), error) && !error;
}

bool StdioFiles::flushFile(const char* path) {
  FilePtr file(std::fopen(Host(path).c_str(), "rb"));
  return file && fsync(fileno(file.get())) == 0;
}

bool StdioFiles::setTimes(const char* path, const FileTimes&) {
  return attributes(path).has_value();
}

}  // namespace kvr::bench
