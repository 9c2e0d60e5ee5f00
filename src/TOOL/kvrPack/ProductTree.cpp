#include "ProductTree.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "FileBytes.h"
#include "WindowsNames.h"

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

bool FolderInTree(const std::filesystem::path& tree, const std::string& folder) {
  std::error_code error;
  std::filesystem::path at = tree;
  if (!std::filesystem::is_directory(at, error)) return false;
  const std::vector<std::string> names = NamesOf(folder);
  // The folder spelled as asked: one look, where its letter case agrees (as
  // it mostly does); the folders are read name by name only otherwise, which
  // for every file of a large tree would read its folders again and again.
  // A ".." is never a folder in the tree: it is only ever read name by name.
  if (std::find(names.begin(), names.end(), "..") == names.end()) {
    std::filesystem::path spelled = tree;
    for (const std::string& name : names) spelled /= HostPath(name);
    if (std::filesystem::is_directory(spelled, error)) return true;
  }
  for (const std::string& asked : names) {
    const std::string name = AsciiUpper(asked);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(at, error))
      if (entry.is_directory(error) && AsciiUpper(Utf8Of(entry.path().filename())) == name) {
        at = entry.path();
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

}  // namespace kvr::pack
