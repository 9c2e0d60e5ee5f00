#include "steps/LeftoverNames.h"

#include <vector>

namespace kvr {
namespace {

// The tool's temporary names are ASCII: capitals compare them whatever case
// the folder's listing spells them in.
std::string Capitals(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

}  // namespace

bool LeftoverNames::mayExist(const char* path, std::size_t folder, Files& files) {
  const std::string folderPath(path, folder);
  auto listed = folders_.find(folderPath);
  if (listed == folders_.end()) {
    std::optional<std::set<std::string>> found;
    if (const Result<std::vector<std::string>> names =
            files.namesIn(folderPath.c_str(), "~kvr*.tmp")) {
      found.emplace();
      for (const std::string& name : *names) found->insert(Capitals(name));
    }
    listed = folders_.emplace(folderPath, std::move(found)).first;
  }
  return !listed->second || listed->second->count(Capitals(path + folder + 1)) > 0;
}

void LeftoverNames::forget(const char* path, std::size_t folder) {
  const auto listed = folders_.find(std::string(path, folder));
  if (listed != folders_.end() && listed->second)
    listed->second->erase(Capitals(path + folder + 1));
}

}  // namespace kvr
