// The source manifest of a patch folder on the host: written by build, checked
// by check, compared with the installed files by verify. The format, its
// parsing and its reading are the tool's own (settings/SourceManifest.h,
// settings/SourceManifestFile.h), so check judges it by the tool's rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostPlatform.h"
#include "patch/Problem.h"
#include "plan/FileMode.h"
#include "settings/SourceManifest.h"

namespace kvr::pack {

struct FileDigest {
  std::uint64_t size = 0;
  Sha256Digest hash{};
};

// The size and SHA-256 of bytes seen a block at a time, as they go by.
class DigestOnTheWay {
 public:
  explicit DigestOnTheWay(HostPlatform& host);
  void add(const void* data, std::size_t size);
  // nullopt when the hashing failed.
  std::optional<FileDigest> finish();

 private:
  std::unique_ptr<Sha256> sha_;
  std::uint64_t size_ = 0;
};

// Size and SHA-256 of the file's bytes as a source of `mode` stores them
// (an installed file of a shifted entry hashed as its stored source);
// nullopt when the file cannot be read or hashed.
std::optional<FileDigest> DigestOfFile(HostPlatform& host, const std::filesystem::path& path,
                                       FileMode mode = FileMode::kPlain);

// Writes kvrPatch.sha256 into `folder`, listing `stored`: every regular file
// under its SET folder, with its path relative to `folder` as the tool spells
// it ("SET\\x86\\name"), size and hash. False when it cannot be written.
bool WritePatchManifest(const std::filesystem::path& folder, std::vector<ManifestEntry> stored);

// Every disagreement between `folder` and its manifest, each naming the file
// (key) and the manifest's line: a malformed or unreadable manifest, a listed
// file missing or of another size or hash, a file under SET that is not
// listed. No manifest at all is a problem only until the folder is complete
// (an error with --strict).
std::vector<Problem> CheckPatchManifest(HostPlatform& host, const std::filesystem::path& folder);

}  // namespace kvr::pack
