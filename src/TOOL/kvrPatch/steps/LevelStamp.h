// The new level recorded in the product's install information, last of the
// run. The install information is never edited in place: the profile write
// is made on a copy beside it, which is flushed and then moved over the
// original, so after a crash the file holds either the old or the new level
// and every other key unchanged. Like the files, it runs in phases: the
// plan's refusal told and the staged copy come before the first change of
// the run, the move last.
#pragma once

#include <memory>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/ReplaceBeside.h"

namespace kvr {

// The plan's stop at the install information (a read-only file, a folder of
// that name, one that is gone), told in the record: kFileNotWritten with
// `failedFile` = productIniPath; kSuccess when the plan does not stop there.
Outcome TellStampRefusal(const RunContext& context, const Plan& plan, RunRecord& record,
                         FixedText<260>& failedFile);

// Writes the copy with the new level (the plan's stamp: PTNO, or SPNO64 for a
// service pack, encoded, in section LICENSE) beside the install information
// and flushes it. kSuccess with `staged` set, or kFileNotWritten naming the
// install information with nothing left beside it.
Outcome StageLevelStamp(const RunContext& context, const Plan& plan, Profile& profile,
                        FileWork& work, std::unique_ptr<StagedFile>& staged,
                        FixedText<260>& failedFile);

// Moves the staged copy over the install information. kSuccess, or
// kFileNotWritten naming it: a level that cannot be recorded is a failure,
// since every detection rule and the next run would see the old level.
Outcome CommitLevelStamp(const RunContext& context, const Plan& plan,
                         std::unique_ptr<StagedFile>& staged, FileWork& work,
                         FixedText<260>& failedFile);

// Instead of CommitLevelStamp, when files wait for the next start: schedules
// the staged copy over the install information for then, after the files
// (RestartReplace). kRestartRequired when it is scheduled; kFileNotWritten
// naming the install information when the schedule is refused.
Outcome ScheduleLevelStamp(const RunContext& context, const Plan& plan,
                           std::unique_ptr<StagedFile>& staged, FileWork& work,
                           FixedText<260>& failedFile);

}  // namespace kvr
