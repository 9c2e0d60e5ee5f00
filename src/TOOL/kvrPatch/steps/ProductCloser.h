// The product closed: its running programs asked to quit, and the wait.
#pragma once

#include <functional>

#include "base/Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Work that needs the product's windows gone but not its files released (the
// new files written beside the old ones): done inside the wait that follows
// the last window, which still lasts its full time from the moment the
// window was gone.
using SettleWork = std::function<void()>;

// Handles one window name ("KOVRA" is a class, any other name a title):
// kSuccess when it is gone or never was there, and the program that owned it
// has ended within 10 s of the wait that follows (told in the record when
// that program cannot be watched: then its window alone counts);
// kProductRunning when the window stays or its program does not end;
// kUnexpected on an unexpected failure. `duringSettle`, when given, is done
// inside the wait that follows the window's end.
Outcome CloseProductWindow(const char* name, Desktop& desktop, Clock& clock, RunRecord& record,
                           const SettleWork& duringSettle = nullptr);

// kSuccess when no window of the target product is left, kProductRunning
// when one is. On kSuccess `duringSettle` has been done exactly once: inside
// the last wait, or at once for a target that has no window to wait for.
Outcome ProductCloser(const RunContext& context, Desktop& desktop, Clock& clock, RunRecord& record,
                      const SettleWork& duringSettle = nullptr);

}  // namespace kvr
