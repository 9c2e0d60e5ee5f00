// What a revertible patch's run kept, as its manifest describes it: the
// kept files with their sizes, digests, attributes and times, the values'
// types and data, the level and the install information before. The run
// writes it (steps/KeptCopy) and /Revert's plan reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

constexpr char kKeptManifestName[] = "kept.txt";
// Beside the manifest once the level is written: the install information as
// the stamp left it.
constexpr char kKeptStampedName[] = "stamped";
// The install information the tool reads is far smaller than this.
constexpr std::uint64_t kInstallBound = 16u << 20;

// One FILEn entry's destination as it was before the patch.
struct KeptFile {
  std::size_t entry = 0;  // index into context.files
  bool existed = false;   // false: the patch made it, and /Revert removes it
  std::string name;       // the kept file, in the kept folder (existed only)
  std::uint64_t size = 0;
  Sha256Digest digest{};
  std::uint32_t attributes = 0;
  FileTimes times;
};

// One REGISTRYn entry's value as it was before it was quoted.
struct KeptValue {
  std::size_t entry = 0;  // index into context.registries
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct KeptCopy {
  std::string folder;
  std::string levelKey;   // PTNO, or SPNO64 for a service pack
  std::string levelText;  // its value before the patch, as stored (encoded)
  // The install information's bytes before the patch, and as the patch's
  // stamp left them (nullopt: not known, the run stopped before).
  std::string installBefore;
  std::optional<std::string> installStamped;
  std::vector<KeptFile> files;
  std::vector<KeptValue> values;

  std::string pathOf(const KeptFile& file) const { return folder + "\\" + file.name; }
};

// <Windows>\kvrPatch\Kept\<id> for the level `context` records in its
// install information; the id names the stamp and a digest of the install
// information's path, so two products never share a folder.
std::string KeptFolderOf(const RunContext& context, Process& process);

enum class KeptState {
  kAbsent,    // no manifest: nothing whole was kept
  kUnusable,  // a manifest that cannot be read, or that is not this patch's
  kPresent,
};

struct LoadedKept {
  KeptState state = KeptState::kAbsent;
  KeptCopy kept;
  std::string problem;  // kUnusable: why
};

// The kept copy of `context`'s patch on this PC, its manifest read and
// matched against the patch's entries (each kept entry's destination and
// value name the same). Reads only; the kept files' bytes are checked
// against their digests when /Revert reads them.
LoadedKept LoadKeptCopy(const RunContext& context, Files& files, Process& process);

// The manifest of `kept` for `context`'s patch.
std::string ManifestText(const RunContext& context, const KeptCopy& kept);

// The whole file at `path`, read shared; kInvalidData beyond `bound` bytes.
Result<std::string> ReadWhole(Files& files, const std::string& path, std::uint64_t bound);

// `path` with its ASCII letters in upper case: one name however it is spelled.
std::string FoldedLetters(std::string path);

}  // namespace kvr
