// An install tree of the product on this host (an unpacked copy of what PCs
// have), looked at as Windows looks at folders: letter case does not count.
// The tool never creates a folder, so a destination whose folder a PC lacks
// fails there with exit code 2.
#pragma once

#include <filesystem>
#include <string>

namespace kvr::pack {

// The folder part of `destination` (relative, '\\' or '/' between names),
// empty when the file is right in the install directory.
std::string FolderOf(const std::string& destination);

// True when `folder` (relative, '\\' or '/' between names; empty: the tree
// itself) is a folder in `tree`, letter case aside.
bool FolderInTree(const std::filesystem::path& tree, const std::string& folder);

// What the tool does with a file in a folder the PCs lack, for messages.
inline constexpr char kNoNewFolders[] =
    "the tool never creates a folder, so every PC without it answers exit code 2 (its folder "
    "is missing) and nothing is changed; ship the folder with the product's own installer, or "
    "put the file in a folder PCs have";

}  // namespace kvr::pack
