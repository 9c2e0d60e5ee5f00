// Whole files by UTF-8 path, on any host.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "plan/FileMode.h"

namespace kvr::pack {

// The path named by UTF-8 text; never throws. Text that is not UTF-8 (a
// name in a code page) names no file on Windows: convert it to UTF-8 first.
std::filesystem::path HostPath(const std::string& utf8);
// The UTF-8 text of a path; never throws.
std::string Utf8Of(const std::filesystem::path& path);

// The file's bytes; nullopt when it cannot be read (missing, a folder, ...).
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);
// Writes the file whole; false on failure.
bool WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Copies the product's file `from` to the new file `to` as a source of
// `mode` is stored, in blocks, `onWritten` seeing each block as written;
// false when either cannot be used (`to` existing too).
bool CopyFileStored(const std::filesystem::path& from, const std::filesystem::path& to,
                    FileMode mode,
                    const std::function<void(const void*, std::size_t)>& onWritten = nullptr);

enum class Match { kSame, kDifferent, kNoFirst, kNoSecond };

// Whether `second` holds the bytes of the stored source `first` as a copy of
// `mode` restores them, read in blocks; kNoFirst / kNoSecond when that file
// cannot be read.
Match CompareFiles(const std::filesystem::path& first, const std::filesystem::path& second,
                   FileMode mode);

}  // namespace kvr::pack
