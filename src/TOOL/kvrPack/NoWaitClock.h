// kvrPack waits for nothing: a dry run looks once, and a build reports a
// refused write at once instead of retrying.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace kvr::pack {

class NoWaitClock : public Clock {
 public:
  void sleepMs(std::uint32_t) override {}
};

}  // namespace kvr::pack
