// Settings files read in a single pass: each file is read once through the
// seam's Files, at its first read, and indexed; every later read of it is
// answered from the index, instead of one look-up in the whole file per key
// by the platform's profile functions (n keys of a file of n lines: linear
// rather than quadratic). For readers of files that nothing else changes
// while they are read, such as a load of the settings; a write through this
// object forgets that file's index.
//
// It answers exactly what the profile functions answer. It indexes only plain
// text: every byte below 0x80 other than 0, and every CR followed by an LF.
// Such text the profile functions read by the rules of settings/ProfileText.h,
// which the contract tests pin against the real calls. A file with any other
// byte (a byte-order mark, text of the ANSI code page, which the platform
// converts, a lone CR) or one that cannot be read whole is left to the
// profile functions, key by key, as is every write.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "settings/ProfileIndex.h"

namespace kvr {

class OnePassProfile : public Profile {
 public:
  OnePassProfile(Profile& profile, Files& files) : profile_(profile), files_(files) {}
  std::string read(const char* section, const char* key, const char* path) override;
  Result<void> write(const char* section, const char* key, const char* value,
                     const char* path) override;
  // Whether reads of `path` are answered from an index (false: by the profile
  // functions); reads and indexes the file when it has not been yet.
  bool indexed(const char* path);

 private:
  // The index of a file, or nullopt when it is left to the profile functions.
  const std::optional<ProfileIndex>& IndexOf(const std::string& path);
  Profile& profile_;
  Files& files_;
  std::map<std::string, std::optional<ProfileIndex>> files_read_;
};

}  // namespace kvr
