// The source manifest of the tool's own folder, read through the seam, and
// the check of one source against it while the source is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "settings/SourceManifest.h"

namespace kvr {

enum class ManifestState {
  kAbsent,    // the folder has no manifest: its sources cannot be verified
  kUnusable,  // there is one, but it cannot be read, is too long or is malformed
  kPresent,
};

struct LoadedManifest {
  ManifestState state = ManifestState::kAbsent;
  SourceManifest manifest;  // kPresent only
  std::string path;         // the manifest's path
  std::string problem;      // kUnusable: why ("is a folder", "a path listed twice")
  int line = 0;             // kUnusable by a malformed line: that line, 1 up; else 0

  // The problem as the record and kvrPack tell it: "line 7: ..." for a
  // malformed line.
  std::string described() const;
};

// Reads `toolDir`\kvrPatch.sha256 (toolDir without a trailing backslash).
// Absent only when the system says there is no such file; every other
// failure is kUnusable, so a manifest that cannot be read is never taken for
// a folder without one.
LoadedManifest LoadSourceManifest(Files& files, const std::string& toolDir);

// The entry of a source given by its path relative to the tool's folder as
// the tool spells it (ANSI code page: SET\x86\a.dll); null when it is not
// listed or its name is not valid text of the code page.
const ManifestEntry* FindSource(const SourceManifest& manifest, Process& process,
                                const std::string& relativePath);

// The entries under `folder` (SET\<platform>, as the tool spells it) that
// are none of `named` (the relative paths of the description's sources, as
// the tool spells them): sources listed that the description does not name.
std::vector<const ManifestEntry*> UnnamedSources(const SourceManifest& manifest, Process& process,
                                                 const std::string& folder,
                                                 const std::vector<std::string>& named);

// One source checked while it is read: every block read from the source is
// given to add(), in order, before anything is done to it (the manifest
// lists the stored bytes, a shifted source's as they are stored); then
// mismatch() tells whether it is the file the manifest lists.
class SourceCheck {
 public:
  // `expected` is the source's entry (null: not listed, which never matches).
  SourceCheck(Hashing& hashing, const ManifestEntry* expected);
  void add(const void* data, std::size_t size);
  // nullopt when the bytes given are the listed ones. Otherwise what the
  // record says: the listed and the found size and hash (DescribeMismatch),
  // that the source is not listed, or that it could not be hashed.
  std::optional<std::string> mismatch(const std::string& relativePath);

 private:
  const ManifestEntry* expected_;
  std::unique_ptr<Sha256> sha_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace kvr
