#include "steps/StreamCopy.h"

#include <memory>

#include "plan/FileMode.h"

namespace kvr {

Result<void> StreamCopy(ReadableFile& in, WritableFile& out, std::uint8_t delta,
                        FileTimes& sourceTimes, std::uint64_t& bytes, const BlockObserver& onRead,
                        const BlockObserver& onWritten) {
  bytes = 0;
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kCopyBlockSize]);
  for (;;) {
    const Result<std::size_t> got = in.read(block.get(), kCopyBlockSize);
    if (!got) return Failure(got.error());
    if (*got > kCopyBlockSize) return Failure(error::kGeneralFailure);
    if (*got == 0) break;
    if (onRead) onRead(block.get(), *got);
    ShiftBytes(delta, block.get(), *got);
    if (const Result<void> written = out.write(block.get(), *got); !written) return written;
    if (onWritten) onWritten(block.get(), *got);
    bytes += *got;
  }
  const Result<FileTimes> times = in.times();
  if (!times) return Failure(times.error());
  sourceTimes = *times;
  return {};
}

}  // namespace kvr
