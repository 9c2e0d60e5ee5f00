// The part of the run that changes the PC: the confirmation, then the five
// apply steps in order, stopping at the first that fails. Nothing is undone;
// instead nothing changes until everything is ready: what the files, the
// registry values and the level stamp need is looked at before the product
// is asked to quit, every new file is written beside its original before the
// first one is moved, and a failure before the first move leaves the PC as it
// was.
#pragma once

#include "RunState.h"
#include "base/MessageCatalogue.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Returns when every step returned 0. Otherwise raises RaisedOutcome: kNotConfirmed when
// the user did not confirm, or the first non-zero result of a step unchanged.
void ApplySequence(RunContext& context, RunState& state, Platform& platform,
                   MessageCatalogue& catalogue);

}  // namespace kvr
