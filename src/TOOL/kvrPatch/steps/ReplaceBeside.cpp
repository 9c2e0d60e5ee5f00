#include "steps/ReplaceBeside.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace kvr {
namespace {

// A move that another program refuses for a moment (a scanner that holds the
// new file open) is tried again this often, this many milliseconds apart.
constexpr int kMoveAttempts = 10;
constexpr std::uint32_t kMoveRetryMs = 100;

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kMaxPlainPath = 259;
constexpr std::uint32_t kUnknownFailure = 0x1F;  // ERROR_GEN_FAILURE

bool NotFound(std::uint32_t code) {
  return code == error::kFileNotFound || code == error::kPathNotFound;
}

// A failure whose code the system did not give is still a failure.
std::uint32_t NonZero(std::uint32_t code) {
  return code == 0 ? kUnknownFailure : code;
}

bool Transient(std::uint32_t code) {
  return code == error::kAccessDenied || code == error::kSharingViolation ||
         code == error::kLockViolation;
}

// FNV-1a over the path with ASCII letters folded, so that two spellings of
// one destination share their temporary names.
std::uint32_t NameHash(const char* path) {
  std::uint32_t hash = 2166136261u;
  for (const char* p = path; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

// Length of the folder part of `path`: up to its last backslash that is a
// character of its own; 0 when there is none.
std::size_t FolderLength(const char* path, Process& process) {
  std::size_t folder = 0;
  for (std::size_t at = 0; path[at];) {
    if (path[at] == '\\') folder = at;
    const std::size_t step = process.charLength(path + at);
    at += step == 0 ? 1 : step;
  }
  return folder;
}

}  // namespace

std::optional<TemporaryPath> TemporaryPathOf(const char* destination, int n, Process& process) {
  const std::size_t folder = FolderLength(destination, process);
  if (folder == 0) return std::nullopt;
  char name[24];
  std::snprintf(name, sizeof name, "\\~kvr%08X.%d.tmp",
                static_cast<unsigned>(NameHash(destination)), n);
  const std::string_view folderText(destination, folder);

  TemporaryPath path;
  if (folder + std::strlen(name) > kMaxPlainPath) {
    // Beyond the classic path limit only the long-path form reaches the file.
    const bool unc = folderText.substr(0, 2) == "\\\\";
    if (!path.assign(unc ? "\\\\?\\UNC" : "\\\\?\\") ||
        !path.append(unc ? folderText.substr(1) : folderText))
      return std::nullopt;
  } else if (!path.assign(folderText)) {
    return std::nullopt;
  }
  if (!path.append(name)) return std::nullopt;
  return path;
}

void RemoveLeftovers(const char* destination, FileWork& work) {
  for (int n = 0; n < kTemporaryNames; ++n) {
    if (const std::optional<TemporaryPath> path = TemporaryPathOf(destination, n, work.process))
      work.files.removeRegularFile(path->c_str());
  }
}

bool StreamCopy(ReadableFile& in, WritableFile& out, std::uint8_t delta,
                std::optional<FileTimes>& sourceTimes, std::uint64_t& bytes) {
  bytes = 0;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kBlockSize]);
  for (;;) {
    const std::optional<std::size_t> got = in.read(block.get(), kBlockSize);
    if (!got || *got > kBlockSize) return false;
    if (*got == 0) break;
    if (delta != 0) {
      for (std::size_t i = 0; i < *got; ++i) block[i] = static_cast<std::uint8_t>(block[i] + delta);
    }
    if (!out.write(block.get(), *got)) return false;
    bytes += *got;
  }
  sourceTimes = in.times();
  return true;
}

std::uint32_t ReplaceBeside(const char* destination, FileWork& work, const WriteNew& write,
                            const FinishNew& finish, std::uint32_t refused) {
  Files& files = work.files;
  if (const std::optional<std::uint32_t> attributes = files.attributes(destination)) {
    if (*attributes & refused & kAttributeReadOnly) return error::kFileReadOnly;
    if (*attributes & refused) return error::kAccessDenied;
  } else if (!NotFound(files.lastError())) {
    return files.lastError();
  }

  RemoveLeftovers(destination, work);

  // The first free name of the tool's own; an existing name is never opened.
  std::optional<TemporaryPath> temporary;
  std::unique_ptr<WritableFile> out;
  for (int n = 0; n < kTemporaryNames && !out; ++n) {
    temporary = TemporaryPathOf(destination, n, work.process);
    if (!temporary) return error::kPathNotFound;
    out = files.createWrite(temporary->c_str(), CreateMode::kNew);
    if (!out && files.lastError() != error::kFileExists &&
        files.lastError() != error::kAlreadyExists && !Transient(files.lastError()))
      return files.lastError();
  }
  if (!out) return files.lastError();

  const std::optional<Carried> carried = write(*out);
  if (!carried || !out->flush()) {
    const std::uint32_t failure = NonZero(files.lastError());
    out->discard();
    return failure;
  }
  out.reset();
  if (finish && (!finish(temporary->c_str()) || !files.flushFile(temporary->c_str()))) {
    const std::uint32_t failure = NonZero(files.lastError());
    files.removeRegularFile(temporary->c_str());
    return failure;
  }

  bool moved = false;
  for (int attempt = 0; attempt < kMoveAttempts && !moved; ++attempt) {
    if (attempt > 0) work.clock.sleepMs(kMoveRetryMs);
    moved = files.replace(temporary->c_str(), destination);
    if (!moved && !Transient(files.lastError())) break;
  }
  if (!moved) {
    const std::uint32_t failure = NonZero(files.lastError());
    files.removeRegularFile(temporary->c_str());
    return failure;
  }

  // Set at the final place, so that no name tunnelling of the file system can
  // hand the new file the old one's creation time. Failing to carry them does
  // not undo the replacement.
  if (carried->times) files.setTimes(destination, *carried->times);
  files.setAttributes(destination, carried->attributes);
  return 0;
}

}  // namespace kvr
