// An install tree of the product on this host (an unpacked copy of what PCs
// have), looked at as Windows looks at folders: letter case does not count.
// The tool never creates a folder, so a destination whose folder a PC lacks
// fails there with exit code 2; and it replaces files only, so a destination
// that is a folder on the PCs fails there too.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kvr::pack {

// The folder part of `destination` (relative, '\\' or '/' between names),
// empty when the file is right in the install directory.
std::string FolderOf(const std::string& destination);

// One install tree, its folders read at most once each however many
// destinations are looked up in it.
class ProductTree {
 public:
  explicit ProductTree(std::filesystem::path root);

  // True when `folder` (relative, '\\' or '/' between names; empty: the tree
  // itself) is a folder in the tree, letter case aside.
  bool HasFolder(const std::string& folder);

 private:
  // The folder of the tree `folder` names, as this host spells it; nullopt
  // when there is none.
  std::optional<std::filesystem::path> Find(const std::string& folder);
  // The subfolders of `at`, by upper-case name, listed on first use.
  const std::map<std::string, std::filesystem::path>& FoldersIn(const std::filesystem::path& at);

  std::filesystem::path root_;
  std::map<std::filesystem::path, std::map<std::string, std::filesystem::path>> listed_;
};

// True when `folder` is a folder in `tree` (ProductTree::HasFolder, once).
bool FolderInTree(const std::filesystem::path& tree, const std::string& folder);

// What the tool does with a file in a folder the PCs lack, for messages.
inline constexpr char kNoNewFolders[] =
    "the tool never creates a folder, so every PC without it answers exit code 2 (its folder "
    "is missing) and nothing is changed; ship the folder with the product's own installer, or "
    "put the file in a folder PCs have";

// What the tool does with a destination that is a folder on the PCs.
inline constexpr char kNoFolderReplaced[] =
    "the tool replaces files only, so every PC with that folder answers exit code 2 (the "
    "destination is a folder) and nothing is changed; name a file in it";

}  // namespace kvr::pack
