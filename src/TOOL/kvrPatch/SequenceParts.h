// What the patch's way in (ApplySequence) and its way back (RevertSequence)
// do alike: the confirmation, raising a step's outcome, and telling what the
// plan found on the way.
#pragma once

#include <functional>

#include "RunState.h"
#include "base/MessageCatalogue.h"
#include "base/Outcome.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/FileReplacer.h"

namespace kvr {

// Raises `value` unless it is kSuccess.
void RaiseUnlessZero(Outcome value);

// Raises `value` unless it is kSuccess, first telling the record that the
// run stopped before its first change.
void RaiseUnchanged(Outcome value, RunRecord& record);

// In an interactive run, asks with message `messageId` (the module and the
// product named); anything but OK raises kNotConfirmed. Told in the record.
void Confirm(unsigned messageId, const RunContext& context, const RunState& state,
             Platform& platform, MessageCatalogue& catalogue);

// Asks the product to quit and, while the run waits for it, stages the
// plan's files (StageFiles, every source checked against its digest where
// the plan lists one), then does `alsoDuringWait` when they are staged.
// Raises the closer's kProductRunning; otherwise the staging's outcome.
Outcome StageWhileProductQuits(const RunContext& context, const Plan& plan, FileWork& work,
                               Platform& platform, StagedFiles& staged, FixedText<260>& failedFile,
                               const std::function<void()>& alsoDuringWait = nullptr);

// A schedule of moves for the next start that could not be read, told as a
// warning: the run goes on as if none were pending.
void TellScheduleUnreadable(const Plan& plan, RunRecord& record);

}  // namespace kvr
