#include "patch/ProductTree.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "files/FileBytes.h"
#include "files/WindowsNames.h"

namespace kvr::pack {

std::string FolderOf(const std::string& destination) {
  const std::size_t last = destination.find_last_of("\\/");
  return last == std::string::npos ? std::string() : destination.substr(0, last);
}

namespace {

// The names of `folder` in order, without empty and "." ones.
std::vector<std::string> NamesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string::npos) end = folder.size();
    std::string name = folder.substr(start, end - start);
    start = end + 1;
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

ProductTree::ProductTree(std::filesystem::path root) : root_(std::move(root)) {}

bool ProductTree::HasFolder(const std::string& folder) {
  return Find(folder).has_value();
}

std::optional<std::filesystem::path> ProductTree::Find(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(root_, error)) return std::nullopt;
  const std::vector<std::string> names = NamesOf(folder);
  // The folder spelled as asked: one look, where its letter case agrees (as
  // it mostly does); the folders are read name by name only otherwise, each
  // listed once. A ".." is never a folder in the tree: it is only ever looked
  // up name by name, where no listing holds it.
  if (std::find(names.begin(), names.end(), "..") == names.end()) {
    std::filesystem::path spelled = root_;
    for (const std::string& name : names) spelled /= HostPath(name);
    if (std::filesystem::is_directory(spelled, error)) return spelled;
    // Something else by that exact name (a file): no folder of another case
    // can stand beside it on Windows.
    if (!names.empty() && std::filesystem::exists(std::filesystem::symlink_status(spelled, error)))
      return std::nullopt;
  }
  std::filesystem::path at = root_;
  for (const std::string& asked : names) {
    const auto& folders = FoldersIn(at);
    const auto found = folders.find(AsciiUpper(asked));
    if (found == folders.end()) return std::nullopt;
    at = found->second;
  }
  return at;
}

const std::map<std::string, std::filesystem::path>& ProductTree::FoldersIn(
    const std::filesystem::path& at) {
  const auto known = listed_.find(at);
  if (known != listed_.end()) return known->second;
  std::map<std::string, std::filesystem::path>& folders = listed_[at];
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(at, error))
    if (entry.is_directory(error))
      folders.emplace(AsciiUpper(Utf8Of(entry.path().filename())), entry.path());
  return folders;
}

bool FolderInTree(const std::filesystem::path& tree, const std::string& folder) {
  return ProductTree(tree).HasFolder(folder);
}

}  // namespace kvr::pack
