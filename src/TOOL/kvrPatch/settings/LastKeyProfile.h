// A profile as the loader sees it, remembering the last key it read: when
// the load stops, that is the key it stopped at. The run's record and
// kvrPack level both name it.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace kvr {

class LastKeyProfile : public Profile {
 public:
  explicit LastKeyProfile(Profile& profile) : profile_(profile) {}
  std::string read(const char* section, const char* key, const char* path) override {
    lastSection_ = section ? section : "";
    lastName_ = key ? key : "";
    lastPath_ = path ? path : "";
    return profile_.read(section, key, path);
  }
  Result<void> write(const char* section, const char* key, const char* value,
                     const char* path) override {
    return profile_.write(section, key, value, path);
  }
  // SECTION/KEY of the last read; empty before the first.
  std::string lastKey() const {
    return lastSection_.empty() && lastName_.empty() ? std::string()
                                                     : lastSection_ + "/" + lastName_;
  }
  const std::string& lastSection() const { return lastSection_; }
  const std::string& lastName() const { return lastName_; }
  const std::string& lastPath() const { return lastPath_; }

 private:
  Profile& profile_;
  std::string lastSection_, lastName_, lastPath_;
};

}  // namespace kvr
