#include "ProfileIndex.h"

#include "settings/ProfileText.h"

namespace kvr::pack {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

// The name as the profile functions compare it: blanks around it removed,
// ASCII letters in upper case.
std::string NameKey(std::string_view name) {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

ProfileIndex::ProfileIndex(std::string_view bytes) {
  std::map<std::string, std::string>* current = nullptr;
  for (const ProfileLine& line : ParseProfileText(bytes)) {
    if (line.section) {
      // Any section line ends the one before; only the first of a name counts.
      current = nullptr;
      if (line.name.empty()) continue;
      const auto [at, added] =
          sections_.emplace(NameKey(line.name), std::map<std::string, std::string>());
      if (added) current = &at->second;
      continue;
    }
    if (!current || line.blank) continue;
    current->emplace(NameKey(line.name),
                     line.value ? ProfileReturnedValue(*line.value) : std::string());
  }
}

std::string ProfileIndex::value(std::string_view section, std::string_view key) const {
  const std::string keyName = NameKey(key);
  if (keyName.empty()) return std::string();
  const auto found = sections_.find(NameKey(section));
  if (found == sections_.end()) return std::string();
  const auto value = found->second.find(keyName);
  return value == found->second.end() ? std::string() : value->second;
}

}  // namespace kvr::pack
