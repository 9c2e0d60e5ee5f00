/*
 * Plans taking a patch back: the kept copy's files become file operations that write them back
 * over their destinations, files the patch made become removals, and kept registry values become
 * restores, all inside a RevertPlan whose Plan goes through the same FinishPlan, StopAt and
 * telling as the forward run. MakeRevertPlan calls StopAt in the order the run meets each check,
 * so the first stop found wins. After FinishPlan the stamp is given the kept level text and, where
 * recorded, the install information's earlier bytes.
 */
#include "plan/RevertPlan.h"

#include <cstdlib>

#include "plan/ApplicabilityCheck.h"
#include "settings/ValueCodec.h"

namespace kvr {

Outcome RevertCheck(const RunContext& context) {
  const Outcome applies = ApplicabilityCheck(context);
  // kAlreadyApplied passes as well as kSuccess; then only an installed level equal to this patch's
  // stamp level passes, e.g. 7 against 7, while 8 against 7 gives kNotAtThisLevel.
  if (applies != Outcome::kSuccess && applies != Outcome::kAlreadyApplied) return applies;
  const bool atThisLevel = InstalledLevelOf(context) == StampLevelOf(context);
  return atThisLevel ? Outcome::kSuccess : Outcome::kNotAtThisLevel;
}

namespace {

// The kept files as the sources of file operations over their destinations,
// listed with their digests, and the files the patch made as removals; a
// kept file that is missing is the kept copy's problem. The bytes each
// destination's source holds, by entry.
std::vector<std::uint64_t> KeptFileOperations(RevertPlan& revert, const RunContext& context,
                                              const PlanSources& pc) {
  Plan& plan = revert.plan;
  const KeptCopy& kept = revert.kept.kept;
  // The kept files are the sources, listed with their digests.
  plan.manifest.state = ManifestState::kPresent;
  plan.manifest.path = kept.folder + "\\" + kKeptManifestName;
  plan.manifestName = plan.manifest.path;
  // One slot per FILEn entry; an entry with no kept file, or whose file did not exist before,
  // stays 0 and adds nothing to the room needed.
  std::vector<std::uint64_t> sourceBytes(context.files.size(), 0);
  for (const KeptFile& file : kept.files) {
    // A file that did not exist before the patch has nothing to write back and gets no manifest
    // line.
    if (!file.existed) continue;
    plan.manifest.manifest.entries.push_back({file.name, file.size, file.digest});
    sourceBytes[file.entry] = file.size;
  }
  for (const KeptFile& file : kept.files) {
    const FileEntry& entry = context.files[file.entry];
    const char* destination = entry.destPath.c_str();
    // Each destination is checked once, before the branch, so removals and write-backs meet the
    // same refusal rules.
    FileCheck check = PreflightDestination(destination, pc.files, pc.process, kRefusedDestination);
    if (!file.existed) {
      revert.removals.push_back({&entry, check.exists, std::move(check.problem), std::nullopt});
      continue;
    }
    FileOperation operation;
    operation.entry = &entry;
    // Kept files are written back byte for byte, so the mode is plain.
    operation.mode = FileMode::kPlain;
    operation.source = FixedText<260>();
    // A kept path that does not fit in 260 characters leaves source empty, and the check below
    // then reports the kept file as missing.
    if (!operation.source->assign(kept.pathOf(file))) operation.source.reset();
    operation.relativeSource = file.name;
    operation.exists = check.exists;
    operation.refusal = std::move(check.problem);
    operation.times = file.times;
    operation.attributes = file.attributes;
    operation.listed = plan.manifest.manifest.find(file.name);
    // Only the first missing kept file becomes the kept problem; later ones are still planned as
    // operations.
    if (!revert.keptProblem &&
        (!operation.source || !pc.files.attributes(operation.source->c_str())))
      revert.keptProblem = "the kept file " + kept.pathOf(file) + " is missing";
    plan.files.push_back(std::move(operation));
  }
  return sourceBytes;
}

// Each kept value to be given back, refused where its key cannot be opened
// for writing.
void RestoreOperations(RevertPlan& revert, const RunContext& context, const PlanSources& pc) {
  for (const KeptValue& value : revert.kept.kept.values) {
    const RegistryEntry& entry = context.registries[value.entry];
    RestoreOperation restore{&value, ValueNameOf(entry), std::nullopt};
    // Without a registry no restore is refused.
    if (pc.registry) {
      const std::optional<RootKey> root = RootKeyNamed(entry.hive.view());
      if (!root) {
        // An unknown hive has no system code, so codeTold is false and the record gives only the
        // reason.
        restore.refusal = EntryProblem{error::kInvalidParameter, "its root key is unknown", false};
      } else if (const Result<std::unique_ptr<RegistryKey>> key =
                     pc.registry->open(*root, entry.keyPath.c_str());
                 !key) {
        restore.refusal = EntryProblem{key.error(), "its key cannot be opened for writing"};
      }
    }
    // Keeps the index of the first refused restore, which the kValue stop and SubjectOfStop read.
    if (restore.refusal && !revert.refusedRestore) revert.refusedRestore = revert.restores.size();
    revert.restores.push_back(std::move(restore));
  }
}

}  // namespace

RevertPlan MakeRevertPlan(const RunContext& context, const PlanSources& pc, PlanLook look) {
  RevertPlan revert;
  Plan& plan = revert.plan;
  plan.wayBack = true;
  plan.checks = RevertCheck(context);
  // StopAt keeps only the first stop, so the order of the calls below is the order of precedence.
  if (plan.checks != Outcome::kSuccess) StopAt(plan, PlanStage::kChecks, plan.checks);

  revert.kept = LoadKeptCopy(context, pc.files, pc.process);
  const KeptCopy& kept = revert.kept.kept;
  // These reasons win in this order; KeptFileOperations sets a problem only when none of them did.
  if (!context.revertible) {
    revert.keptProblem = "the patch was not built to be taken back";
  } else if (revert.kept.state == KeptState::kAbsent) {
    revert.keptProblem = "nothing was kept for it on this PC";
  } else if (revert.kept.state == KeptState::kUnusable) {
    revert.keptProblem = revert.kept.problem;
  }

  const std::vector<std::uint64_t> sourceBytes = KeptFileOperations(revert, context, pc);
  if (revert.keptProblem) StopAt(plan, PlanStage::kKept, Outcome::kNothingKept);

  // Only this patch's own scheduled moves would be its business, and a
  // revert schedules none: any pending restart comes first.
  FindPendingRestart(plan, pc);
  if (plan.pending) StopAt(plan, PlanStage::kRestartPending, Outcome::kRestartPending);

  // Every refused file calls StopAt, but only the first is kept, and any file stop comes before a
  // removal's.
  for (std::size_t i = 0; i < plan.files.size(); ++i)
    if (plan.files[i].refusal) StopAt(plan, PlanStage::kFile, Outcome::kFileNotWritten, i);
  for (std::size_t i = 0; i < revert.removals.size() && !revert.refusedRemoval; ++i)
    if (revert.removals[i].refusal) revert.refusedRemoval = i;
  // A removal's stop is told at `at` = files + its index.
  if (revert.refusedRemoval)
    StopAt(plan, PlanStage::kFile, Outcome::kFileNotWritten,
           plan.files.size() + *revert.refusedRemoval);
  // The room needed is worked out from the kept files' sizes by entry.
  plan.room = PreflightRoom(context, sourceBytes, pc.files, pc.process);
  if (plan.room) StopAt(plan, PlanStage::kRoom, Outcome::kFileNotWritten);

  RestoreOperations(revert, context, pc);
  if (revert.refusedRestore) StopAt(plan, PlanStage::kValue, Outcome::kRegistryFailed);

  // With allowRestart false, a held destination on the way back stops the run rather than waiting
  // for the next start.
  FinishPlan(plan, context, pc, look, /*allowRestart=*/false);
  // The level before, as the install information spelled it.
  plan.stamp.text = kept.levelText;
  if (kept.installStamped) {
    plan.stamp.restore = kept.installBefore;
    plan.stamp.restoreOver = *kept.installStamped;
  }
  const std::optional<std::string> level = DecodeValue(kept.levelText);
  // A level text that does not decode gives level 0.
  plan.stamp.level = level ? std::atoi(level->c_str()) : 0;
  if (look == PlanLook::kEverything) {
    for (std::size_t i = 0; i < revert.removals.size(); ++i) {
      RemovalOperation& removal = revert.removals[i];
      // Only a removal that is not refused and whose file is there is checked for a holder; a held
      // one stops at files + its index, e.g. 2 files and removal 0 at 2.
      if (!removal.refusal && removal.exists)
        removal.held = HeldNow(removal.entry->destPath.c_str(), pc.files);
      if (removal.held)
        StopAt(plan, PlanStage::kHeld, LateVerdict(plan, PlanStage::kHeld), plan.files.size() + i);
    }
  }
  return revert;
}

}  // namespace kvr
