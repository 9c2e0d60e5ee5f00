// The new level recorded in the product's install information, last of the
// run. The install information is never edited in place: the profile write
// is made on a copy beside it, which is flushed and then moved over the
// original, so after a crash the file holds either the old or the new level
// and every other key unchanged. Like the files, it runs in phases: the
// plan's refusal told and the staged copy come before the first change of
// the run, the move last.
#pragma once

#include <memory>
#include <string>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/StagedFile.h"

namespace kvr {

// The copy with the new level, beside the install information, and the
// install information's bytes it was made from.
struct StagedStamp {
  std::unique_ptr<StagedFile> file;
  std::string original;
};

// Writes the copy with the new level (the plan's stamp: PTNO, or SPNO64 for a
// service pack, encoded, in section LICENSE) beside the install information
// and flushes it; with `hashing`, it is then known by its id and digest and
// moved only when it is still that file with those bytes. First the install
// information is proven replaceable: a program that holds it without sharing
// its deletion (beyond a moment the stamp's move would wait out) would refuse
// the move after every file was replaced, so it stops the run here, named in
// the record. kSuccess with `staged` set, or kFileNotWritten naming the
// install information with nothing left beside it.
Outcome StageLevelStamp(const RunContext& context, const Plan& plan, Profile& profile,
                        FileWork& work, StagedStamp& staged, FixedText<260>& failedFile,
                        Hashing* hashing = nullptr);

// Moves the staged copy over the install information. When the install
// information changed since the copy was made (the product or another
// program wrote it meanwhile), the copy is made again from it first, so that
// no other change is lost. kSuccess, or kFileNotWritten naming it: a level
// that cannot be recorded is a failure, since every detection rule and the
// next run would see the old level.
Outcome CommitLevelStamp(const RunContext& context, const Plan& plan, Profile& profile,
                         StagedStamp& staged, FileWork& work, FixedText<260>& failedFile,
                         Hashing* hashing = nullptr);

// Instead of CommitLevelStamp, when files wait for the next start: the level
// is not written (the system would make a scheduled stamp's move even where a
// scheduled file's move failed). Told in the record; kRestartRequired. The
// run after the restart replaces every file and records it.
Outcome LeaveLevelForRestart(const RunContext& context, const Plan& plan, RunRecord& record);

}  // namespace kvr
