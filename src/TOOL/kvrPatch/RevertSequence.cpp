#include "RevertSequence.h"

#include "MessageComposer.h"
#include "OutcomeReport.h"
#include "SequenceParts.h"
#include "base/RecordLine.h"
#include "plan/PlanStop.h"
#include "plan/RevertPlan.h"
#include "steps/FileReplacer.h"
#include "steps/KeptCopy.h"
#include "steps/LevelStamp.h"
#include "steps/ProductCloser.h"

namespace kvr {
namespace {

constexpr char kRevertStoppedMidway[] =
    "the run stopped during its changes: what was changed stays, the level is not written back; "
    "running /Revert again finishes the job";

void RecordRevertChecks(const RunContext& context, Outcome checked, RunRecord& record) {
  RecordLine line(record, checked == Outcome::kSuccess ? RecordLevel::kInfo : RecordLevel::kError);
  line << "checks for taking the patch back: installed version ";
  line.value(context.productVersion.view()) << ", patch for ";
  line.value(context.version.view())
      << "; installed service pack " << static_cast<long long>(context.productSpNo) << ", patch "
      << static_cast<long long>(context.productPtNo)
      << (checked == Outcome::kSuccess          ? ": this patch's level"
          : checked == Outcome::kNotAtThisLevel ? ": not this patch's level"
                                                : ": failed");
}

// The files the patch made, removed, and their removal on disk.
Outcome RemoveMade(const RevertPlan& revert, FileWork& work, FixedText<260>& failedFile) {
  for (const RemovalOperation& removal : revert.removals) {
    const char* path = removal.entry->destPath.c_str();
    if (const Result<void> removed = work.files.removeRegularFile(path); !removed)
      return TellRemovalRefused(removal, removed.error(), "it cannot be removed", work.record,
                                failedFile);
    const std::string folder(path, FolderLength(path, work.process));
    if (const Result<void> flushed = work.files.flushFolder(folder.c_str()); !flushed) {
      RecordLine line(work.record, RecordLevel::kWarning);
      line << "file ";
      line.value(removal.entry->destPath.view()) << ": removed, its folder not flushed: ";
      line.error(flushed.error());
    }
    RecordLine line(work.record, RecordLevel::kInfo);
    line << "file ";
    line.value(removal.entry->destPath.view()) << ": removed (the patch made it)";
  }
  return Outcome::kSuccess;
}

// Every kept value given back its type and data, each on disk before the
// level is.
Outcome RestoreValues(const RevertPlan& revert, const RunContext& context, Registry& registry,
                      FixedText<1024>& failedValue, RunRecord& record) {
  for (const RestoreOperation& restore : revert.restores) {
    const KeptValue& kept = *restore.kept;
    const RegistryEntry& entry = context.registries[kept.entry];
    const auto failed = [&](const char* why, std::uint32_t code) {
      RecordLine line(record, RecordLevel::kError);
      line << "registry value ";
      line.value(restore.name) << ": not given back, " << why << ": ";
      line.error(code);
      failedValue.assign(restore.name);
      return Outcome::kRegistryFailed;
    };
    const std::optional<RootKey> root = RootKeyNamed(entry.hive.view());
    if (!root) return failed("its root key is unknown", error::kInvalidParameter);
    Result<std::unique_ptr<RegistryKey>> key = registry.open(*root, entry.keyPath.c_str());
    if (!key) return failed("its key cannot be opened", key.error());
    if (const Result<void> set =
            key->set(entry.valueName.c_str(), kept.type, kept.data.data(), kept.data.size());
        !set)
      return failed("it cannot be written", set.error());
    if (const Result<void> flushed = key->flush(); !flushed)
      return failed("it cannot be made durable", flushed.error());
    RecordLine line(record, RecordLevel::kInfo);
    line << "registry value ";
    line.value(restore.name) << ": given back as it was, type " << static_cast<long long>(kept.type)
                             << ", " << static_cast<long long>(kept.data.size()) << " bytes";
  }
  return Outcome::kSuccess;
}

}  // namespace

void RevertSequence(RunContext& context, RunState& state, Platform& platform,
                    MessageCatalogue& catalogue) {
  Confirm(message::kConfirmRevert, context, state, platform, catalogue);

  RevertPlan revert;
  const Outcome planned = CatchAtEdge([&] {
    revert = MakeRevertPlan(context, {platform.files, platform.process, &platform.registry},
                            PlanLook::kBeforeChanges);
    return Outcome::kSuccess;
  });
  RaiseUnlessZero(planned);
  const Plan& plan = revert.plan;
  RecordRevertChecks(context, plan.checks, platform.record);
  RaiseUnlessZero(plan.checks);

  LeftoverNames leftovers;
  FileWork work{platform.files, platform.process, platform.clock, platform.record, &leftovers};
  const auto unchanged = [&](Outcome value) { RaiseUnchanged(value, platform.record); };
  // The way back ends with the plan's verdict where its plan stops.
  if (plan.stopsAt != PlanStage::kKept) TellScheduleUnreadable(plan, platform.record);
  RaiseUnlessZero(TellStop(context, plan, platform.record,
                           {state.failedFile, state.failedRegistryValue}, &revert));

  // The kept files staged beside their destinations during the wait, each
  // checked against its digest as it is read.
  StagedFiles staged;
  const Outcome stagedFiles =
      StageWhileProductQuits(context, plan, work, platform, staged, state.failedFile);
  // A kept file not as kept (the plan's late verdict): told by what it is.
  if (stagedFiles == LateVerdict(plan, PlanStage::kSourceContent)) {
    RecordLine line(platform.record, RecordLevel::kError);
    line << "kept copy ";
    line.value(revert.kept.kept.folder) << ": damaged; nothing was changed";
    throw RaisedOutcome{stagedFiles};
  }
  unchanged(stagedFiles);

  StagedStamp stamp;
  unchanged(CatchAtEdge([&] {
    const Outcome files = ProveReplaceable(plan, work, staged, state.failedFile, nullptr);
    if (files != Outcome::kSuccess) return files;
    for (const RemovalOperation& removal : revert.removals) {
      const std::optional<std::uint32_t> held =
          HeldNow(removal.entry->destPath.c_str(), platform.files);
      if (!held) continue;
      staged.clear();
      return TellRemovalRefused(removal, *held, "another program holds it", platform.record,
                                state.failedFile);
    }
    const Outcome level = StageLevelStamp(context, plan, platform.profile, work, stamp,
                                          state.failedFile, &platform.hashing);
    if (level != Outcome::kSuccess) staged.clear();
    return level;
  }));

  const auto midway = [&](Outcome value) {
    if (value == Outcome::kSuccess) return;
    RecordLine(platform.record, RecordLevel::kError) << kRevertStoppedMidway;
    throw RaisedOutcome{value};
  };
  RaiseUnlessZero(
      CatchAtEdge([&] { return CommitFiles(plan, staged, work, state.failedFile, nullptr); }));
  midway(CatchAtEdge([&] { return RemoveMade(revert, work, state.failedFile); }));
  midway(CatchAtEdge([&] {
    return RestoreValues(revert, context, platform.registry, state.failedRegistryValue,
                         platform.record);
  }));
  midway(CatchAtEdge([&] {
    return CommitLevelStamp(context, plan, platform.profile, stamp, work, state.failedFile,
                            &platform.hashing);
  }));
  RemoveKeptCopy(revert.kept.kept.folder, work);
  throw RaisedOutcome{Outcome::kReverted};
}

}  // namespace kvr
