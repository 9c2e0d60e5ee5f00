// The part of the run that changes the PC: the confirmation, then the plan
// (plan/Plan.h), made once; its verdict told and raised; the product asked
// to quit, the new files staged inside the wait; then the plan's changes in
// order, stopping at the first that fails. Nothing is undone; instead
// nothing changes until everything is ready, and a failure before the first
// move leaves the PC as it was.
#pragma once

#include "RunState.h"
#include "base/MessageCatalogue.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Returns when every change was made. Otherwise raises RaisedOutcome: kNotConfirmed when
// the user did not confirm, the plan's verdict, or the first failure of a change.
void ApplySequence(RunContext& context, RunState& state, Platform& platform,
                   MessageCatalogue& catalogue);

}  // namespace kvr
