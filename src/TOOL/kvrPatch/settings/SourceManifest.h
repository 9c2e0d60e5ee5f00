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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"

namespace kvr {

// The manifest's name in the patch folder, beside kvrIni.ini.
constexpr char kSourceManifestName[] = "kvrPatch.sha256";
// The longest line read in full. A file's lines are far shorter (64 hex
// digits, two blanks and a path of at most 259 characters of the ANSI code
// page, at most three bytes each in UTF-8); a longer comment line is skipped,
// any other longer line is malformed. The manifest as a whole has no bound.
constexpr std::size_t kManifestLineMaxBytes = 4096;

struct ManifestEntry {
  std::string path;  // relative to the patch folder, as the tool spells it: SET\x86\a.dll
  std::uint64_t size = 0;
  Sha256Digest hash{};
};

struct SourceManifest {
  std::vector<ManifestEntry> entries;  // in the file's order
  // The entry of this path relative to the patch folder (backslashes, ASCII
  // letters matched without regard to case); null when it is not listed.
  // Found through an index of the entries, made at the first look-up after
  // they changed in number, so n look-ups cost time linear in n.
  const ManifestEntry* find(std::string_view relativePath) const;

 private:
  mutable std::unordered_map<std::string, std::size_t> index_;  // ManifestPathKey -> entry
};

// Whether two paths name the same file as find() compares them: byte for
// byte, ASCII letters without regard to case.
bool SameManifestPath(std::string_view a, std::string_view b);
// The path with ASCII letters in upper case: equal for paths SameManifestPath
// takes for the same file.
std::string ManifestPathKey(std::string_view path);

// Either the manifest, or why it is malformed and where (line 1 up).
struct ManifestParse {
  std::optional<SourceManifest> manifest;
  int line = 0;
  std::string error;
};

// Reads manifest text a line at a time, so a manifest of any size is read in
// memory that grows only with its entries.
class SourceManifestParser {
 public:
  // One line without its LF (a CR before it is dropped here). A line of more
  // than kManifestLineMaxBytes may be given cut to that length with `cut` set.
  void line(std::string_view text, bool cut = false);
  // The manifest once every line is given, or the first malformed line.
  ManifestParse finish();

 private:
  void fail(int line, std::string why);
  SourceManifest manifest_;
  std::unordered_set<std::string> seen_;  // ManifestPathKey of every path so far
  std::uint64_t pendingSize_ = 0;
  int pendingLine_ = 0;  // the line of a size not yet followed by its hash line; 0 when none
  int number_ = 0;
  std::optional<ManifestParse> failed_;
};

// Reads manifest text. Accepted beside what FormatSourceManifest writes: CR LF
// line ends, a UTF-8 byte-order mark, upper-case hex digits, the '*' that
// marks a binary hash line, blank lines. Refused, with the line: a hash line
// without its size line or the other way round, a hash that is not 64 hex
// digits, a size that is not a decimal number, a path that is not under
// SET/ or has an empty, "." or ".." part, a backslash or a control
// character, a path listed twice (letter case ignored), and a line longer
// than kManifestLineMaxBytes that is not a comment.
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
