// A ZIP archive of a patch folder, the form deployment systems take a folder
// in. It is reproducible: the same files give the same bytes, whenever and
// wherever it is made. Entries are sorted by name (bytes of UTF-8, '/'
// between folders), stored without compression, with one fixed time
// (1980-01-01 00:00, the earliest a ZIP entry can hold) and no attributes;
// names that are not ASCII are marked as UTF-8. Only regular files are
// stored (folders are made by extracting them). Sizes and offsets must fit
// 32 bits: an archive that would need the 64-bit extension is refused.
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
// that cannot be read, an archive that cannot be written, sizes beyond
// 4 GiB); a failed archive may be left part-written for the caller to remove.
std::string WriteFolderZip(const std::filesystem::path& folder,
                           const std::filesystem::path& archive);

// True when the file is an archive kvrPack wrote (it ends with the archive
// trailer carrying kZipComment).
bool IsPackZip(const std::filesystem::path& file);

}  // namespace kvr::pack
