/*
 * Replaces a folder by building its new content in a free numbered sibling and swapping it in with
 * two renames. Begin clears stale work siblings, then creates the next free
 * "<folder>.kvrpack-new-N" with the marker inside, and the caller fills work(). Place renames the
 * current folder aside, renames the work folder into its place, and renames the old one back if
 * that fails. The destructor deletes work_ unless Place cleared it.
 */
#include "patch/FolderReplacement.h"

#include <system_error>

#include "files/FileBytes.h"
#include "files/OnDisk.h"
#include "patch/BuiltMarker.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

constexpr char kFormerSuffix[] = ".kvrpack-old-";

// Removes the folders "<folder><suffix>N" that hold the marker or are empty.
void RemoveLeftovers(const fs::path& folder, const char* suffix) {
  std::error_code error;
  // Collected first and removed after the loop, because changing a folder while a
  // directory_iterator walks it leaves unspecified which entries are seen.
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), error)) {
    // is_directory follows links, so links are excluded first and stay in place.
    if (!IsNumberedNeighbour(entry.path(), folder, suffix) || entry.is_symlink(error) ||
        !entry.is_directory(error))
      continue;
    // A numbered sibling with other content and no marker is kept.
    if (fs::is_regular_file(entry.path() / kBuiltMarkerName, error) ||
        fs::is_empty(entry.path(), error))
      leftovers.push_back(entry.path());
  }
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, error);
}

}  // namespace

bool IsWithin(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  const fs::path relative =
      fs::weakly_canonical(inner, error).lexically_relative(fs::weakly_canonical(outer, error));
  // Equal paths give ".", which counts as within, and paths on different roots give the empty
  // path, which does not. For example, inner C:\a\b with outer C:\a gives "b", so true; inner C:\x
  // gives "..\x", so false.
  return !relative.empty() && *relative.begin() != "..";
}

fs::path UnusedNeighbour(const fs::path& base, const char* suffix) {
  std::error_code error;
  for (int n = 1;; ++n) {
    fs::path candidate = HostPath(Utf8Of(base) + suffix + std::to_string(n));
    // symlink_status makes a dangling link count as taken. The loop has no bound and returns the
    // first free N, counting from 1.
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
  }
}

bool IsNumberedNeighbour(const fs::path& path, const fs::path& base, const char* suffix) {
  const std::string prefix = Utf8Of(base.filename()) + suffix;
  const std::string name = Utf8Of(path.filename());
  // At least one digit must follow, and only digits: with base out, out.kvrpack-new-12 matches,
  // while out.kvrpack-new- and out.kvrpack-new-1a do not. Parents are not compared.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

FolderReplacement::FolderReplacement(fs::path folder) : folder_(std::move(folder)) {}

FolderReplacement::~FolderReplacement() {
  std::error_code error;
  if (!work_.empty()) fs::remove_all(work_, error);
}

std::string FolderReplacement::Refusal(bool force, const std::vector<fs::path>& inputs) const {
  std::error_code error;
  const fs::file_status status = fs::status(folder_, error);
  if (!fs::exists(status)) return std::string();
  if (!fs::is_directory(status)) return "exists and is not a folder: it is left as it is";
  for (const fs::path& input : inputs)
    if (IsWithin(input, folder_))
      return "holds " + Utf8Of(input) + ", which this build reads: it is left as it is";
  if (fs::is_empty(folder_, error) && !error) return std::string();
  if (!force) return "exists and is not empty (--force replaces a patch folder kvrPack built)";
  if (!fs::is_regular_file(folder_ / kBuiltMarkerName, error))
    return std::string("is not a patch folder kvrPack built (it has no ") + kBuiltMarkerName +
           "): it is left as it is; move it away yourself if it may go";
  return std::string();
}

bool FolderReplacement::Begin(const std::string& markerText) {
  // Clearing first lets freed numbers be reused. The marker goes in before any content, so a
  // killed build leaves a folder the next clearing recognises.
  RemoveLeftovers(folder_, kWorkSuffix);
  std::error_code error;
  work_ = UnusedNeighbour(folder_, kWorkSuffix);
  return fs::create_directories(work_, error) &&
         WriteFileBytes(work_ / kBuiltMarkerName, markerText);
}

bool FolderReplacement::Place() {
  std::error_code error;
  const bool hadOld = fs::exists(fs::symlink_status(folder_, error));
  const fs::path old = UnusedNeighbour(folder_, kFormerSuffix);
  if (hadOld) {
    fs::rename(folder_, old, error);
    if (error) return false;
  }
  fs::rename(work_, folder_, error);
  if (error) {
    if (hadOld) fs::rename(old, folder_, error);
    return false;
  }
  // Cleared at once so the destructor never removes the folder just placed.
  work_.clear();
  PutNamesOnDisk(folder_.parent_path());
  if (hadOld) fs::remove_all(old, error);
  RemoveLeftovers(folder_, kFormerSuffix);
  return true;
}

}  // namespace kvr::pack
