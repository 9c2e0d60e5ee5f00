// The tool's own temporary names: the names beside a destination under which
// its new file waits for its move. The plan refuses a destination that has
// none before anything changes; the staging writes under them.
#pragma once

#include <cstddef>
#include <optional>

#include "base/FixedText.h"
#include "platform/Platform.h"

namespace kvr {

// Room for a temporary path: one of at most 259 bytes.
using TemporaryPath = FixedText<260>;

// How many temporary names a destination has: ~kvrHHHHH0.tmp to ~kvrHHHHH9.tmp.
constexpr int kTemporaryNames = 10;

// The temporary path number `n` of `destination`: "~kvr", five hex digits
// derived from the destination's path, the digit n and ".tmp", in the
// destination's folder (found character by character, so a backslash byte
// inside a double-byte character never splits it). nullopt when the
// destination has no folder, or the path would not fit 259 bytes (a folder
// of more than 244): such a destination is refused before anything changes.
std::optional<TemporaryPath> TemporaryPathOf(const char* destination, int n, Process& process);

// Length of the folder part of `path`: up to its last backslash that is a
// character of its own (a backslash byte inside a double-byte character never
// counts); 0 when there is none.
std::size_t FolderLength(const char* path, Process& process);

}  // namespace kvr
