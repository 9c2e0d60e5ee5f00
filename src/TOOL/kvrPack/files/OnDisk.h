// What kvrPack wrote, put on disk before it is moved into place: a power cut
// after a build or an archive took its final name never leaves short or empty
// files under that name. The writes are put on disk together, not one file at
// a time.
#pragma once

#include <filesystem>
#include <string>

namespace kvr::pack {

// Every file under `path` (or `path` itself, when it is a file) on disk; the
// empty text when done, else what failed, for a message after the path.
std::string PutOnDisk(const std::filesystem::path& path);

// The names in `folder` on disk, so a name just moved into it stays after a
// power cut; as far as the system allows.
void PutNamesOnDisk(const std::filesystem::path& folder);

}  // namespace kvr::pack
