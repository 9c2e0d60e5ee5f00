// The copy of a file's bytes, shifted or not, in large blocks with constant
// memory: what the staging writes and what kvrPack's build stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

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

// The SHA-256 digest and the number of the bytes `file` (a ReadableFile or
// a WritableFile) reads from where it stands to its end, in blocks of
// kCopyBlockSize; the failure of a read, or kGeneralFailure when hashing fails.
template <class File>
Result<std::pair<Sha256Digest, std::uint64_t>> DigestAndSize(File& file, Hashing& hashing) {
  const std::unique_ptr<Sha256> sha = hashing.startSha256();
  if (!sha) return Failure(error::kGeneralFailure);
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kCopyBlockSize]);
  std::uint64_t size = 0;
  for (;;) {
    const Result<std::size_t> got = file.read(block.get(), kCopyBlockSize);
    if (!got) return Failure(got.error());
    if (*got > kCopyBlockSize) return Failure(error::kGeneralFailure);
    if (*got == 0) break;
    if (!sha->update(block.get(), *got)) return Failure(error::kGeneralFailure);
    size += *got;
  }
  const std::optional<Sha256Digest> digest = sha->finish();
  if (!digest) return Failure(error::kGeneralFailure);
  return std::make_pair(*digest, size);
}

}  // namespace kvr
