// The copy of a file's bytes, shifted or not, in large blocks with constant
// memory: what the staging writes and what kvrPack's build stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Platform.h"

namespace kvr {

// How many bytes a copy reads and writes at once.
constexpr std::size_t kCopyBlockSize = 64 * 1024;

// Sees a block of bytes going through a copy.
using BlockObserver = std::function<void(const void* data, std::size_t size)>;

// Copies `source` into `out`, adding `delta` to every byte (modulo 256), in
// large blocks with constant memory. The source's times once the whole file
// is copied; the failure of a read or write, or of reading those times. `onRead`, when given, sees
// every block as it was read, before the delta; `onWritten` every block as it was written.
Result<void> StreamCopy(ReadableFile& in, WritableFile& out, std::uint8_t delta,
                        FileTimes& sourceTimes, std::uint64_t& bytes,
                        const BlockObserver& onRead = nullptr,
                        const BlockObserver& onWritten = nullptr);

}  // namespace kvr
