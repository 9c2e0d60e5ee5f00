// A ZIP archive of a patch folder, the form deployment systems take a folder
// in. It is reproducible: the same files give the same bytes, whenever and
// wherever it is made. Entries are sorted by name (bytes of UTF-8, '/'
// between folders), stored without compression, with one fixed time
// (1980-01-01 00:00, the earliest a ZIP entry can hold) and no attributes;
// names that are not ASCII are marked as UTF-8. Only regular files are
// stored (folders are made by extracting them). Where a size, an offset or
// the number of entries does not fit its 16- or 32-bit field (more than
// 65,535 files, a file or an archive past 4 GiB), and only there, the values
// are carried by the 64-bit extension (ZIP64); an archive that needs none is
// the plain format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvr::pack {

// The comment every archive kvrPack writes carries, by which a later build
// knows an archive it may replace.
constexpr char kZipComment[] = "a patch folder archived by kvrPack";

// CRC-32 (the ZIP and PNG polynomial) of `bytes`, continuing from `crc` (0 to
// start).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// Writes the archive of every regular file under `folder` to `archive`
// (created or overwritten). The empty text when done, else why not (a file
// that cannot be read, an archive that cannot be written); a failed archive may be left
// part-written for the caller to remove.
std::string WriteFolderZip(const std::filesystem::path& folder,
                           const std::filesystem::path& archive);

// The values from which a field needs the 64-bit extension: the format's own
// by default; smaller ones let a test see the extension on a small folder.
struct ZipLimits {
  std::uint64_t maxCount = 0xFFFF;   // the most entries the plain trailer counts
  std::uint64_t max32 = 0xFFFFFFFF;  // a size or an offset from here on (0xFFFFFFFF marks
                                     // a value held in the extension)
};
std::string WriteFolderZip(const std::filesystem::path& folder,
                           const std::filesystem::path& archive, const ZipLimits& limits);

// True when the file is an archive kvrPack wrote (it ends with the archive
// trailer carrying kZipComment).
bool IsPackZip(const std::filesystem::path& file);

}  // namespace kvr::pack
