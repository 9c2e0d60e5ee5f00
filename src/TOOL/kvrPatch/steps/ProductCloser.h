// Second apply step: ask the running product programs to quit and wait.
#pragma once

#include "Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Handles one window name ("KOVRA" is a class, any other name a title):
// kSuccess when it is gone or never was there, kProductRunning when it stays,
// kUnexpected on an unexpected failure.
Outcome CloseProductWindow(const char* name, Desktop& desktop, Clock& clock, RunRecord& record);

// kSuccess when no window of the target product is left, kProductRunning
// when one is.
Outcome ProductCloser(const RunContext& context, Desktop& desktop, Clock& clock, RunRecord& record);

}  // namespace kvr
