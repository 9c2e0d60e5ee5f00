#include "steps/LeftoverNames.h"

#include <vector>

namespace kvr {
namespace {

// `text` with its ASCII letters in capitals, character by character, so a
// byte of a double-byte character is never taken for a letter. The tool's
// temporary names are ASCII: capitals compare them whatever case the
// folder's listing spells them in.
std::string Capitals(std::string_view text, Process& process) {
  std::string out(text);
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t step = process.charLength(out.c_str() + at);
    if (step <= 1 && out[at] >= 'a' && out[at] <= 'z')
      out[at] = static_cast<char>(out[at] - 'a' + 'A');
    at += step == 0 ? 1 : step;
  }
  return out;
}

}  // namespace

bool LeftoverNames::mayExist(const char* path, std::size_t folder, Files& files, Process& process) {
  if (made_.count(Capitals(path, process))) return false;
  const std::string key = Capitals(std::string_view(path, folder), process);
  auto listed = folders_.find(key);
  if (listed == folders_.end()) {
    const std::string folderPath(path, folder);
    std::optional<std::set<std::string>> found;
    if (const Result<std::vector<std::string>> names =
            files.namesIn(folderPath.c_str(), "~kvr*.tmp")) {
      found.emplace();
      for (const std::string& name : *names) found->insert(Capitals(name, process));
    }
    listed = folders_.emplace(key, std::move(found)).first;
  }
  return !listed->second || listed->second->count(Capitals(path + folder + 1, process)) > 0;
}

void LeftoverNames::forget(const char* path, std::size_t folder, Process& process) {
  const auto listed = folders_.find(Capitals(std::string_view(path, folder), process));
  if (listed != folders_.end() && listed->second)
    listed->second->erase(Capitals(path + folder + 1, process));
}

void LeftoverNames::made(const char* path, Process& process) {
  made_.insert(Capitals(path, process));
}

}  // namespace kvr
