// The tool's temporary names that a killed run may have left, read once per
// destination folder. Looking for a name that is not there costs Wine a read
// of the whole folder, and each destination has ten such names: a run asked
// about them one by one read a folder of N files 10·N times.
//
// A folder is one folder however the description spells it (letters compare
// without case, as the system compares them), and a name this run made is
// never taken for a leftover: a second spelling read after the run staged
// files there would otherwise find the run's own files and remove them.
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
  // bytes long) may name a leftover: false when this run made it, or when
  // its folder was read and held no such name when it was first asked about.
  bool mayExist(const char* path, std::size_t folder, Files& files, Process& process);
  // The name is gone (removed as a leftover, or never there): a file the run
  // makes under it later is not a leftover.
  void forget(const char* path, std::size_t folder, Process& process);
  // This run made a file of that name: never a leftover.
  void made(const char* path, Process& process);

 private:
  // Folder, letters folded -> the tool's temporary names in it, in capitals;
  // nullopt for a folder that could not be read, where every name may exist.
  std::map<std::string, std::optional<std::set<std::string>>> folders_;
  // The temporary paths this run made, letters folded.
  std::set<std::string> made_;
};

}  // namespace kvr
