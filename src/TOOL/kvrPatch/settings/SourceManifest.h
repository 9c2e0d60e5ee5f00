// The manifest of a patch folder's sources: every file stored under SET\, its
// size and SHA-256, in a text file in the folder's root that the standard
// tools can check (`sha256sum -c kvrPatch.sha256` in the folder):
//
//   # <free comment lines>
//   # size 4096
//   <64 hex digits>  SET/x86/engine.dll
//
// Each file is a "# size N" line followed by its hash line, paths relative to
// the folder with forward slashes, sorted, LF line ends, no times: the same
// sources always give the same bytes. Other lines starting with '#' are
// comments. Parsing and writing only; reading the file is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace kvr {

// The manifest's name in the patch folder, beside kvrIni.ini.
constexpr char kSourceManifestName[] = "kvrPatch.sha256";
// A longer manifest is refused unread (about ten thousand files fit).
constexpr std::size_t kSourceManifestMaxBytes = std::size_t{1} << 20;

struct ManifestEntry {
  std::string path;  // relative to the patch folder, as the tool spells it: SET\x86\a.dll
  std::uint64_t size = 0;
  Sha256Digest hash{};
};

struct SourceManifest {
  std::vector<ManifestEntry> entries;  // in the file's order
  // The entry of this path relative to the patch folder (backslashes, ASCII
  // letters matched without regard to case); null when it is not listed.
  const ManifestEntry* find(std::string_view relativePath) const;
};

// Whether two paths name the same file as find() compares them: byte for
// byte, ASCII letters without regard to case.
bool SameManifestPath(std::string_view a, std::string_view b);

// Either the manifest, or why it is malformed and where (line 1 up).
struct ManifestParse {
  std::optional<SourceManifest> manifest;
  int line = 0;
  std::string error;
};

// Reads manifest text. Accepted beside what FormatSourceManifest writes: CR LF
// line ends, a UTF-8 byte-order mark, upper-case hex digits, the '*' that
// marks a binary hash line, blank lines. Refused, with the line: a hash line
// without its size line or the other way round, a hash that is not 64 hex
// digits, a size that is not a decimal number, a path that is not under
// SET/ or has an empty, "." or ".." part, a backslash or a control
// character, and a path listed twice (letter case ignored).
ManifestParse ParseSourceManifest(std::string_view text);

// The manifest text of these entries (paths spelled with backslashes),
// sorted by path; the same entries in any order give the same bytes.
std::string FormatSourceManifest(std::vector<ManifestEntry> entries);

// 64 lower-case hex digits.
std::string HexOfDigest(const Sha256Digest& digest);

// What the record and kvrPack say when a source is not the one the manifest
// lists: "SET\x86\a.dll: 4096 bytes, SHA-256 <hex> expected; 4095 bytes,
// SHA-256 <hex> found".
std::string DescribeMismatch(const ManifestEntry& expected, std::uint64_t foundSize,
                             const Sha256Digest& foundHash);

}  // namespace kvr
