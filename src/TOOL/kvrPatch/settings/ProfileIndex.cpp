#include "settings/ProfileIndex.h"

#include "settings/ProfileText.h"

namespace kvr {

ProfileIndex::ProfileIndex(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    addLine(bytes.substr(0, lf));
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
}

void ProfileIndex::addLine(std::string_view text) {
  if (lines_++ == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  ProfileLine line;
  ClassifyProfileLine(text, line);
  if (line.section) {
    // Any section line ends the one before; only the first of a name counts.
    current_ = nullptr;
    if (line.name.empty()) return;
    const auto [at, added] = sections_.emplace(ProfileNameKey(line.name), Keys());
    if (added) current_ = &at->second;
    return;
  }
  if (!current_ || line.blank) return;
  current_->emplace(ProfileNameKey(line.name),
                    line.value ? ProfileReturnedValue(*line.value) : std::string());
}

std::string ProfileIndex::value(std::string_view section, std::string_view key) const {
  const std::string keyName = ProfileNameKey(key);
  if (keyName.empty()) return std::string();
  const auto found = sections_.find(ProfileNameKey(section));
  if (found == sections_.end()) return std::string();
  const auto value = found->second.find(keyName);
  return value == found->second.end() ? std::string() : value->second;
}

}  // namespace kvr
