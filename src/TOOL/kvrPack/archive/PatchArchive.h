// The archive `build --zip` writes beside the patch folder it builds. Like
// the folder, it is written under a work name and put in place only when the
// build succeeds, so a refused or failed build leaves an existing archive as
// it was; an archive that is there already is replaced only with --force, and
// only when kvrPack wrote it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvr::pack {

class PatchArchive {
 public:
  // `archive`: the archive's name as the user gave it (UTF-8).
  explicit PatchArchive(const std::string& archive);
  // Removes the work file unless it was put in place.
  ~PatchArchive();
  PatchArchive(const PatchArchive&) = delete;
  PatchArchive& operator=(const PatchArchive&) = delete;

  const std::filesystem::path& path() const { return archive_; }

  // Why the archive may not be written, or the empty text when it may: an
  // empty name or one ending with a separator, a name inside OUTDIR (which
  // the build replaces) or of a file the build reads, a folder, or an
  // existing file that --force does not cover.
  std::string Refusal(bool force, const std::filesystem::path& outDir,
                      const std::vector<std::filesystem::path>& inputs) const;

  // Writes the archive of `folder` under a work name beside the archive,
  // first removing the work files of builds that were stopped. The empty
  // text when done, else why not.
  std::string Write(const std::filesystem::path& folder);
  // Moves the work file to the archive's name. The empty text when done.
  std::string Place();

 private:
  std::string given_;
  std::filesystem::path archive_;
  std::filesystem::path work_;
};

}  // namespace kvr::pack
