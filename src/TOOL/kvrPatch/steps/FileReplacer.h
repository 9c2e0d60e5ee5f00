// The patch's files written into the install directory, from the plan's file
// operations, in phases so that a failure that can be seen before the first
// change leaves every product file as it was: the plan's refusal told, a
// stage that writes every new file beside its destination, a proof that
// every destination is free, and a commit that moves them over their
// destinations in the description's order.
#pragma once

#include <memory>
#include <vector>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/FileMode.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "settings/SourceManifest.h"
#include "steps/ReplaceBeside.h"

namespace kvr {

// The new files of a run, staged beside their destinations in the
// description's order. Destroying it removes every one not yet moved.
using StagedFiles = std::vector<std::unique_ptr<StagedFile>>;

// The plan's stop at a file or at the room on a volume, told in the record:
// its verdict with `failedFile` = that destination (the first on the volume);
// kSuccess when the plan stops at neither.
Outcome TellFileRefusal(const Plan& plan, RunRecord& record, FixedText<260>& failedFile);

// Writes every new file beside its destination, then flushes them all.
// kSuccess with `staged` filled; or kFileNotWritten naming the destination
// that failed, with nothing staged left behind.
// With a usable source manifest, each source is also checked against its
// line in the same pass that reads it (hashed through `hashing`): one that
// is not the file the manifest lists ends the staging with
// kSettingsUnusable, told in the record, with nothing staged left behind.
Outcome StageFiles(const Plan& plan, FileWork& work, StagedFiles& staged,
                   FixedText<260>& failedFile, Hashing* hashing = nullptr);

// Proves every staged file still at its temporary name (nobody took the name
// while the run waited) and every existing destination of `staged`
// replaceable, once the product has let go of its files: one that another
// program holds open or runs would refuse its move half-way through the
// files. kSuccess; or
// kFileNotWritten naming it, told in the record, with every staged file removed.
Outcome ProveReplaceable(const Plan& plan, FileWork& work, StagedFiles& staged,
                         FixedText<260>& failedFile);

// Moves the staged files over their destinations in order. kSuccess, or kFileNotWritten naming
// the first whose move was refused: the files before it stay replaced, the
// rest are removed from beside their destinations.
Outcome CommitFiles(const Plan& plan, StagedFiles& staged, FileWork& work,
                    FixedText<260>& failedFile);

// Copies `source` to `destination` as a file of `mode` goes `way` (a
// shifted one stored or restored), carrying the source's times and
// attributes over. The failure's system code when the whole file was not
// copied; a failed copy leaves `destination` as it was (see ReplaceBeside).
Result<void> ShiftCopy(FileMode mode, ShiftWay way, const char* source, const char* destination,
                       FileWork& work);

// What copying a source produced: 0 or the system's error code, whether the
// source itself could not be opened, and how many bytes were written.
struct CopyResult {
  std::uint32_t error = 0;
  bool sourceMissing = false;
  std::uint64_t bytes = 0;
};

// Writes a copy of `source` into `staged`, adding `delta` to every byte, with
// the source's attributes and either all three of its times or, as a plain
// copy does, only its last-write time. The staged file is not flushed.
CopyResult StageCopy(const char* source, StagedFile& staged, std::uint8_t delta, bool carryAllTimes,
                     FileWork& work, const BlockObserver& onRead = nullptr);

}  // namespace kvr
