// A folder replaced whole, safely: its new content is made in a work folder
// beside it ("<folder>.kvrpack-new-N"), marked as kvrPack's from its first
// moment, and moved into place only when finished, so a refused or failed
// build leaves the folder as it was. Only an empty folder or one kvrPack
// built is replaced, never one holding what the build reads, and nothing
// beside it is overwritten or removed. A build that was stopped (killed, or
// the PC turned off) leaves its work folder, or the former folder as
// "<folder>.kvrpack-old-N" when stopped while moving into place; the next
// build removes them, and only folders that hold the marker or are empty.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvr::pack {

// True when `inner` is `outer` or lies inside it (after resolving links).
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The work name of what a build makes beside its output (a folder or an
// archive) until it is finished: "<output>.kvrpack-new-N".
inline constexpr char kWorkSuffix[] = ".kvrpack-new-";

// A path "<base><suffix>N" that names nothing yet, so that a work name never
// overwrites or removes a neighbour of `base`.
std::filesystem::path UnusedNeighbour(const std::filesystem::path& base, const char* suffix);
// True when `path` is named as such a neighbour: "<base's name><suffix>N".
bool IsNumberedNeighbour(const std::filesystem::path& path, const std::filesystem::path& base,
                         const char* suffix);

class FolderReplacement {
 public:
  // `folder`: absolute, without "." parts or a trailing separator.
  explicit FolderReplacement(std::filesystem::path folder);
  // Removes the work folder unless it was put in place.
  ~FolderReplacement();
  FolderReplacement(const FolderReplacement&) = delete;
  FolderReplacement& operator=(const FolderReplacement&) = delete;

  // Why the folder may not be replaced, or the empty text when it may: it is
  // not a folder, holds one of `inputs`, or is not empty and either `force`
  // is not given or kvrPack did not build it.
  std::string Refusal(bool force, const std::vector<std::filesystem::path>& inputs) const;

  // Removes the work folders of stopped builds, then makes a new one holding
  // the marker with `markerText`. False when it cannot be made.
  bool Begin(const std::string& markerText);
  // The work folder, once begun.
  const std::filesystem::path& work() const { return work_; }

  // Moves the work folder to the folder's place, the former folder first
  // moved aside and removed after, or put back when the move fails; then
  // removes the former folders of stopped builds. False when not moved.
  bool Place();

 private:
  std::filesystem::path folder_;
  std::filesystem::path work_;
};

}  // namespace kvr::pack
