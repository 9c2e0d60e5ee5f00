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
#include "steps/StagedFile.h"

namespace kvr {

// The new files of a run, staged beside their destinations in the
// description's order. Destroying it removes every one not yet moved.
using StagedFiles = std::vector<std::unique_ptr<StagedFile>>;

// How many staged files a run holds open from their creation to their move;
// the rest are closed once on disk and checked again before their move (see
// StagedFile). Holding every file would run into the open files a process
// may have where the system bounds them.
constexpr std::size_t kStagedHeldOpen = 4096;
// How many new files are written before they are flushed together.
constexpr std::size_t kStagedFlushedAtOnce = 4096;

// Writes every new file beside its destination, a batch at a time, flushing
// each batch together.
// kSuccess with `staged` filled; or kFileNotWritten naming the destination
// that failed, with nothing staged left behind.
// With a usable source manifest, each source is also checked against its
// line in the same pass that reads it (hashed through `hashing`): one that
// is not the file the manifest lists ends the staging with
// kSettingsUnusable, told in the record, with nothing staged left behind.
Outcome StageFiles(const Plan& plan, FileWork& work, StagedFiles& staged,
                   FixedText<260>& failedFile, Hashing* hashing = nullptr);

// What becomes of each staged file's held destination: held[i] for staged[i].
using HeldFiles = std::vector<HeldFate>;

// Proves every staged file still at its temporary name (nobody took the name
// while the run waited) and every existing destination of `staged`
// replaceable, once the product has let go of its files: one that another
// program holds open or runs would refuse its move half-way through the
// files. kSuccess; or kFileNotWritten naming it and who holds it, told in the
// record, with every staged file removed. With `held` (the patch allows
// finishing at the next start), a destination that another program holds is
// no failure: it is marked in `held` (FateOfHeld), to be replaced when the PC
// next starts, or left as it is when it holds the patch's bytes already.
Outcome ProveReplaceable(const Plan& plan, FileWork& work, StagedFiles& staged,
                         FixedText<260>& failedFile, HeldFiles* held = nullptr);

// Moves the staged files over their destinations in order; with `held`, the
// ones it marks are scheduled for the next start instead, in the same order,
// or removed where the destination holds their bytes already.
// kSuccess, or kFileNotWritten naming the first whose move or schedule was
// refused: the files before it stay replaced (or scheduled), the rest are
// removed from beside their destinations.
Outcome CommitFiles(const Plan& plan, StagedFiles& staged, FileWork& work,
                    FixedText<260>& failedFile, const HeldFiles* held = nullptr);

}  // namespace kvr
