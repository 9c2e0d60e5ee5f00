#include "ProductTree.h"

#include <system_error>

#include "FileBytes.h"
#include "WindowsNames.h"

namespace kvr::pack {

std::string FolderOf(const std::string& destination) {
  const std::size_t last = destination.find_last_of("\\/");
  return last == std::string::npos ? std::string() : destination.substr(0, last);
}

bool FolderInTree(const std::filesystem::path& tree, const std::string& folder) {
  std::error_code error;
  std::filesystem::path at = tree;
  if (!std::filesystem::is_directory(at, error)) return false;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = AsciiUpper(folder.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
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
