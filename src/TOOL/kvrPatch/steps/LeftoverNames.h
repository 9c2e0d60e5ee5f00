// The tool's temporary names that a killed run may have left, read once per
// destination folder. Looking for a name that is not there costs Wine a read
// of the whole folder, and each destination has ten such names: a run asked
// about them one by one read a folder of N files 10·N times.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Platform.h"

namespace kvr {

class LeftoverNames {
 public:
  // Whether the temporary path `path` (folder and name, the folder `folder`
  // bytes long) may name a leftover: false only when its folder was read and
  // held no such name when it was first asked about.
  bool mayExist(const char* path, std::size_t folder, Files& files);
  // The name is gone (removed as a leftover, or never there): a file the run
  // makes under it later is not a leftover.
  void forget(const char* path, std::size_t folder);

 private:
  // Folder as spelled -> the tool's temporary names in it, in capitals;
  // nullopt for a folder that could not be read, where every name may exist.
  std::map<std::string, std::optional<std::set<std::string>>> folders_;
};

}  // namespace kvr
