#include "ApplySequence.h"

#include <algorithm>

#include "MessageComposer.h"
#include "OutcomeReport.h"
#include "SequenceParts.h"
#include "base/RecordLine.h"
#include "plan/Plan.h"
#include "plan/PlanStop.h"
#include "steps/FileReplacer.h"
#include "steps/KeptCopy.h"
#include "steps/LevelStamp.h"
#include "steps/ProductCloser.h"
#include "steps/RegistryQuoter.h"

namespace kvr {

namespace {
// What the checks found, as the record tells it: already applied is no
// error (every deployment system counts it as success), and a patch of
// another service pack than the PC's is worth a warning, since the checks
// compare patch levels only.
void RecordChecks(const RunContext& context, Outcome checked, RunRecord& record) {
  const bool applied = checked == Outcome::kAlreadyApplied;
  {
    RecordLine line(
        record, checked == Outcome::kSuccess || applied ? RecordLevel::kInfo : RecordLevel::kError);
    line << "checks: installed version ";
    line.value(context.productVersion.view()) << ", patch for ";
    line.value(context.version.view())
        << "; installed service pack " << static_cast<long long>(context.productSpNo) << ", patch "
        << static_cast<long long>(context.productPtNo)
        << (checked == Outcome::kSuccess ? ": passed"
            : applied                    ? ": already applied"
                                         : ": failed");
  }
  if (context.kind() == ModuleKind::kPatch && context.productSpNo != context.spNo &&
      checked == Outcome::kSuccess) {
    RecordLine(record, RecordLevel::kWarning)
        << "checks: the patch belongs to service pack " << static_cast<long long>(context.spNo)
        << ", this PC has service pack " << static_cast<long long>(context.productSpNo)
        << "; the checks compare patch levels only, so the patch is applied all the same";
  }
}

}  // namespace

void ApplySequence(RunContext& context, RunState& state, Platform& platform,
                   MessageCatalogue& catalogue) {
  Confirm(message::kConfirm, context, state, platform, catalogue);

  // The plan: everything the run will do and where it would stop, looked at
  // before the product is asked to quit, so that a patch that cannot apply
  // does not close it for nothing.
  Plan plan;
  const Outcome planned = CatchAtEdge([&] {
    plan = MakePlan(context, {platform.files, platform.process, &platform.registry},
                    PlanLook::kBeforeChanges);
    return Outcome::kSuccess;
  });
  if (planned == Outcome::kSuccess) RecordChecks(context, plan.checks, platform.record);
  RaiseUnlessZero(plan.checks);

  // Nothing changes until everything is ready: the run ends with the plan's
  // verdict where the plan stops. A restart already scheduled to complete an
  // earlier run stops it too: its staged files wait for it, so nothing may
  // touch them, and nothing is scheduled twice.
  LeftoverNames leftovers;
  FileWork work{platform.files, platform.process, platform.clock, platform.record, &leftovers};
  const auto unchanged = [&](Outcome value) { RaiseUnchanged(value, platform.record); };
  unchanged(planned);
  TellScheduleUnreadable(plan, platform.record);
  if (plan.stopsAt == PlanStage::kNone || plan.stopsAt > PlanStage::kSources)
    TellSourcesChecked(plan, platform.record);
  RaiseUnlessZero(
      TellStop(context, plan, platform.record, {state.failedFile, state.failedRegistryValue}));

  // Every new file written beside its original and on disk (each source
  // checked against the manifest as it is read) while the run waits for the
  // quitting product to let go of its files: that needs the product's
  // windows gone, not its files. A failure removes them all again.
  // A patch that can be taken back also takes the digests of the files it
  // replaces inside the wait, so that keeping them later reads nothing.
  StagedFiles staged;
  OldDigests oldDigests;
  const Outcome stagedFiles =
      StageWhileProductQuits(context, plan, work, platform, staged, state.failedFile, [&] {
        if (context.revertible)
          CatchAtEdge([&] {
            DigestOldFiles(plan, platform.files, platform.hashing, oldDigests);
            return Outcome::kSuccess;
          });
      });
  unchanged(stagedFiles);

  // Once the wait is over: every staged file proven still the one written,
  // every original proven free to replace, and the new install information
  // written beside it and on disk (the product may have written it as it
  // quit).
  // With a patch that allows it, an original that another program holds is
  // no obstacle: it is replaced when the PC next starts, and the level waits
  // for the run after that.
  StagedStamp stamp;
  HeldFiles held;
  unchanged(CatchAtEdge([&] {
    const Outcome files = ProveReplaceable(plan, work, staged, state.failedFile,
                                           context.restartReplace ? &held : nullptr);
    if (files != Outcome::kSuccess) return files;
    if (std::find(held.begin(), held.end(), HeldFate::kAtRestart) != held.end())
      return Outcome::kSuccess;
    const Outcome level = StageLevelStamp(context, plan, platform.profile, work, stamp,
                                          state.failedFile, &platform.hashing);
    if (level != Outcome::kSuccess) staged.clear();
    return level;
  }));

  // A patch that can be taken back keeps what it replaces, on disk before
  // the first change.
  if (context.revertible)
    unchanged(CatchAtEdge([&] {
      const Outcome kept = KeepReplaced(context, plan, platform.profile, platform.registry,
                                        platform.hashing, work, state.failedFile, &oldDigests);
      if (kept != Outcome::kSuccess) staged.clear();
      return kept;
    }));

  // The changes, in order. A failure here leaves what was done in place and
  // the level unstamped: the next run finishes the job.
  RaiseUnlessZero(
      CatchAtEdge([&] { return CommitFiles(plan, staged, work, state.failedFile, &held); }));
  const auto midway = [&](Outcome value) {
    if (value == Outcome::kSuccess || value == Outcome::kRestartRequired) return;
    RecordLine(platform.record, RecordLevel::kError) << kStoppedMidway;
    throw RaisedOutcome{value};
  };
  midway(RegistryQuoter(plan, platform.registry, state.failedRegistryValue, platform.record));
  const bool atRestart = std::find(held.begin(), held.end(), HeldFate::kAtRestart) != held.end();
  const Outcome stamped = CatchAtEdge([&] {
    return atRestart ? LeaveLevelForRestart(context, plan, platform.record)
                     : CommitLevelStamp(context, plan, platform.profile, stamp, work,
                                        state.failedFile, &platform.hashing);
  });
  midway(stamped);
  RaiseUnlessZero(stamped);
  if (context.revertible && !atRestart) KeepStamped(context, work);
}

}  // namespace kvr
