// Writing a file so that neither a failure nor a power cut ever leaves a
// broken one behind: the new content goes into a temporary file in the
// destination's folder, which is flushed to disk and only then moved over the
// destination, written through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Platform.h"
#include "settings/FixedText.h"

namespace kvr {

// What writing beside a destination uses of the platform. The clock paces the
// retries of a move that another program briefly refuses.
struct FileWork {
  Files& files;
  Process& process;
  Clock& clock;
  RunRecord& record;
};

// Room for a temporary path: the folder of a 259-byte destination, the
// long-path prefix and the tool's own name.
using TemporaryPath = FixedText<320>;

// How many temporary names a destination has: ~kvrHHHHHHHH.0.tmp to .9.tmp.
constexpr int kTemporaryNames = 10;

// The temporary path number `n` of `destination`: "~kvr", eight hex digits
// derived from the destination's path, ".n.tmp", in the destination's folder
// (found character by character, so a backslash byte inside a double-byte
// character never splits it). A path longer than 259 bytes is given the
// long-path prefix so that every destination of up to 259 bytes can be
// written. nullopt when the destination has no folder.
std::optional<TemporaryPath> TemporaryPathOf(const char* destination, int n, Process& process);

// Removes every leftover temporary file of `destination` that a killed run
// left behind; only regular files of the tool's own names are removed.
void RemoveLeftovers(const char* destination, FileWork& work);

// What the destination carries once the new file is in place.
struct Carried {
  std::uint32_t attributes = kAttributeNormal;
  std::optional<FileTimes> times;  // nullopt: the times the write gave it
  std::uint64_t bytes = 0;         // how many were written
};

// Writes the new content through `write`, into a fresh temporary file, and
// returns what the destination is to carry (nullopt on failure).
using WriteNew = std::function<std::optional<Carried>(WritableFile& out)>;

// Changes the closed temporary file by its path (a profile write, say);
// false on failure.
using FinishNew = std::function<bool(const char* temporary)>;

// Destinations that are refused as Windows refuses to write over them.
constexpr std::uint32_t kRefusedDestination =
    kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeDirectory;

// Replaces `destination` with what `write` produces, then `finish` (when
// given) changes. True when the destination holds the new content, on disk,
// with the carried times and attributes (set at the final place, after the
// move). False when:
// - the destination has one of the `refused` attributes, or its attributes
//   cannot be read for a reason other than "not found" (refused before
//   anything is written);
// - no temporary file can be created, `write`, `finish` or a flush fails, or
//   the move is refused (retried briefly while another program holds a file).
// On failure no temporary file is left and the destination is as it was.
// Returns 0 when replaced, else the system's error code of the failure
// (kFileReadOnly or kAccessDenied for a refused destination).
std::uint32_t ReplaceBeside(const char* destination, FileWork& work, const WriteNew& write,
                            const FinishNew& finish = nullptr,
                            std::uint32_t refused = kRefusedDestination);

// Copies `source` into `out`, adding `delta` to every byte (modulo 256), in
// large blocks with constant memory. The source's times (nullopt when they
// could not be read) once the whole file is copied; false on a failed read or
// write.
bool StreamCopy(ReadableFile& in, WritableFile& out, std::uint8_t delta,
                std::optional<FileTimes>& sourceTimes, std::uint64_t& bytes);

}  // namespace kvr
