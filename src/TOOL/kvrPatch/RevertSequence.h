// The way back (/Revert): the confirmation, then the revert plan
// (plan/RevertPlan.h), its verdict told and raised; the product asked to
// quit, the kept files staged beside their destinations inside the wait and
// checked against their digests; then, with every one proven, the kept
// files moved back, the files the patch made removed, the values given back
// their type and data, and the level before stamped last. The kept copy
// goes only once that stamp is on disk, so a run stopped anywhere leaves the
// patch's level with a whole kept copy, and the next /Revert finishes.
#pragma once

#include "RunState.h"
#include "base/MessageCatalogue.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Raises RaisedOutcome: kReverted when the patch was taken back;
// kNotConfirmed, the plan's verdict, or the first failure of a change.
void RevertSequence(RunContext& context, RunState& state, Platform& platform,
                    MessageCatalogue& catalogue);

}  // namespace kvr
