// kvrPack waits for nothing: a dry run looks once, and a build reports a
// refused write at once instead of retrying.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace kvr::pack {

class NoWaitClock : public Clock {
 public:
  void sleepMs(std::uint32_t) override {}
  std::uint64_t elapsedMs() override { return 0; }
};

}  // namespace kvr::pack
