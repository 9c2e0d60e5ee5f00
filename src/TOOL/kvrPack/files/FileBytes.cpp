/*
 * Reads, writes, copies and compares whole files by path, the copy and the comparison working on a
 * patch source's stored form. CopyFileStored makes that form block by block with ShiftOf(mode,
 * kStore); CompareFiles undoes it on the stored side with kRestore, so a source and the file
 * installed from it compare equal.
 */
#include "files/FileBytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "files/CodePageConverter.h"
#include "plan/FileMode.h"

namespace kvr::pack {

std::filesystem::path HostPath(const std::string& utf8) {
  return PathOfUtf8(utf8);
}

std::string Utf8Of(const std::filesystem::path& path) {
  return Utf8OfPath(path);
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::error_code error;
  // Anything that is not a regular file, a folder included, gives nullopt here before any stream
  // is opened.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed flush of buffered bytes count as a failure too.
  out.close();
  return !out.fail();
}

Match CompareFiles(const std::filesystem::path& first, const std::filesystem::path& second,
                   FileMode mode) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(first, error)) return Match::kNoFirst;
  if (!std::filesystem::is_regular_file(second, error)) return Match::kNoSecond;
  std::ifstream a(first, std::ios::binary);
  if (!a) return Match::kNoFirst;
  std::ifstream b(second, std::ios::binary);
  if (!b) return Match::kNoSecond;
  std::vector<char> x(65536), y(65536);
  for (;;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    const std::streamsize got = a.gcount();
    // Both files are read in step, so differing counts mean differing sizes.
    if (got != b.gcount()) return Match::kDifferent;
    ShiftBytes(ShiftOf(mode, ShiftWay::kRestore), x.data(), static_cast<std::size_t>(got));
    if (!std::equal(x.begin(), x.begin() + got, y.begin())) return Match::kDifferent;
    // A block shorter than 65536 ends the walk: two files of exactly 65536 bytes read 0 from both
    // on the second pass, 0 < 65536, so kSame.
    if (got < static_cast<std::streamsize>(x.size())) return Match::kSame;
  }
}

bool CopyFileStored(const std::filesystem::path& from, const std::filesystem::path& to,
                    FileMode mode, const std::function<void(const void*, std::size_t)>& onWritten) {
  std::error_code error;
  // symlink_status makes even a dangling link at `to` count as existing, so nothing already there
  // is overwritten.
  if (!std::filesystem::is_regular_file(from, error) ||
      std::filesystem::exists(std::filesystem::symlink_status(to, error)))
    return false;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::vector<char> block(65536);
  while (in && out) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    ShiftBytes(ShiftOf(mode, ShiftWay::kStore), block.data(), got);
    out.write(block.data(), static_cast<std::streamsize>(got));
    if (onWritten) onWritten(block.data(), got);
  }
  out.flush();
  // If either stream failed to open, the loop never runs and eof stays unset, so false. The last
  // short read sets eof, ending the loop after that block is written.
  return !in.bad() && in.eof() && out.good();
}

}  // namespace kvr::pack
