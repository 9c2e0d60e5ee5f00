// The values of one profile file, parsed once: for any section and key the
// text ReadProfileValue (settings/ProfileText.h) gives for the same bytes,
// found without reading the file again, so reading n keys takes time linear
// in the file rather than n times its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kvr {

class ProfileIndex {
 public:
  ProfileIndex() = default;
  // The whole file at once.
  explicit ProfileIndex(std::string_view bytes);
  // Or a line at a time, in the file's order, each without its LF: memory
  // then grows with the values kept, not with the file.
  void addLine(std::string_view line);
  std::string value(std::string_view section, std::string_view key) const;

 private:
  using Keys = std::unordered_map<std::string, std::string>;
  // ProfileNameKey of a section -> ProfileNameKey of a key -> returned value,
  // for the first section of each name and its first key of each name.
  std::unordered_map<std::string, Keys> sections_;
  Keys* current_ = nullptr;  // the section the next key line belongs to; null: none counts
  std::size_t lines_ = 0;
};

}  // namespace kvr
