// The values of one profile file, parsed once: for any section and key the
// text ReadProfileValue (settings/ProfileText.h) gives for the same bytes,
// found without reading the file again, so reading n keys takes time linear
// in the file rather than n times its length.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kvr::pack {

class ProfileIndex {
 public:
  explicit ProfileIndex(std::string_view bytes);
  std::string value(std::string_view section, std::string_view key) const;

 private:
  // Upper-case section name -> upper-case key name -> returned value, for the
  // first section of each name and its first key of each name.
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace kvr::pack
