#include "archive/PatchArchive.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "archive/ZipArchive.h"
#include "files/FileBytes.h"
#include "files/OnDisk.h"
#include "patch/FolderReplacement.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// A work file of a stopped build: "<archive>.kvrpack-new-N", a regular file
// that is empty or starts like a ZIP archive. Only such files are removed.
bool IsLeftover(const fs::directory_entry& entry, const fs::path& archive) {
  std::error_code error;
  if (!IsNumberedNeighbour(entry.path(), archive, kWorkSuffix) || entry.is_symlink(error) ||
      !entry.is_regular_file(error))
    return false;
  std::ifstream in(entry.path(), std::ios::binary);
  char start[4] = {};
  in.read(start, sizeof start);
  return in.gcount() == 0 || (in.gcount() == 4 && std::equal(start, start + 4, "PK\x03\x04"));
}

}  // namespace

PatchArchive::PatchArchive(const std::string& archive) : given_(archive) {
  std::string text = archive;
  std::replace(text.begin(), text.end(), '\\', '/');
  std::error_code error;
  archive_ = fs::absolute(HostPath(text), error).lexically_normal();
}

PatchArchive::~PatchArchive() {
  std::error_code error;
  if (!work_.empty()) fs::remove(work_, error);
}

std::string PatchArchive::Refusal(bool force, const fs::path& outDir,
                                  const std::vector<fs::path>& inputs) const {
  if (given_.empty()) return "--zip: the archive's name is empty";
  if (!archive_.has_filename() || given_.back() == '/' || given_.back() == '\\')
    return "--zip " + given_ + ": names a folder, not an archive file";
  const std::string name = Utf8Of(archive_);
  if (IsWithin(archive_, outDir))
    return name + ": is inside OUTDIR, which the build replaces: put the archive beside it";
  std::error_code error;
  const fs::file_status status = fs::symlink_status(archive_, error);
  if (!fs::exists(status)) return std::string();
  if (!fs::is_regular_file(status)) return name + ": exists and is not a file: it is left as it is";
  for (const fs::path& input : inputs)
    if (IsWithin(input, archive_))
      return name + ": is " + Utf8Of(input) + ", which this build reads: it is left as it is";
  if (!force) return name + ": exists (--force replaces an archive kvrPack wrote)";
  if (!IsPackZip(archive_))
    return name +
           ": is not an archive kvrPack wrote: it is left as it is; move it away yourself "
           "if it may go";
  return std::string();
}

std::string PatchArchive::Write(const fs::path& folder) {
  std::error_code error;
  const fs::path parent = archive_.parent_path();
  fs::create_directories(parent, error);
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(parent, error))
    if (IsLeftover(entry, archive_)) leftovers.push_back(entry.path());
  for (const fs::path& leftover : leftovers) fs::remove(leftover, error);
  work_ = UnusedNeighbour(archive_, kWorkSuffix);
  if (std::string why = WriteFolderZip(folder, work_); !why.empty()) return why;
  return std::string();
}

std::string PatchArchive::Place() {
  // The archive's bytes on disk before it takes its name, and the name after.
  if (const std::string why = PutOnDisk(work_); !why.empty()) return Utf8Of(work_) + ": " + why;
  std::error_code error;
  fs::rename(work_, archive_, error);
  if (error) return Utf8Of(archive_) + ": cannot be replaced (" + error.message() + ")";
  work_.clear();
  PutNamesOnDisk(archive_.parent_path());
  return std::string();
}

}  // namespace kvr::pack
