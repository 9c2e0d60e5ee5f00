/*
 * Turns a plan's stop into the record's lines, the names the report gives and the outcome the run
 * returns. TellStop switches on plan.stopsAt and hands each stage to a private teller, which
 * writes one line and fills failedFile or failedValue. SubjectOfStop reads the same fields to name
 * what the stop is about. With a RevertPlan, a kFile or kHeld stop at or past the number of files
 * indexes revert->removals, and a kValue stop reads revert->restores at refusedRestore instead of
 * plan.values.
 */
#include "plan/PlanStop.h"

#include <string>

namespace kvr {
namespace {

// The sources by their names against the manifest: the stop's line.
void TellSources(const Plan& plan, RunRecord& record) {
  const LoadedManifest& manifest = plan.manifest;
  RecordLine line(record, RecordLevel::kError);
  switch (plan.sources) {
    case SourcesProblem::kNone:
      break;
    // The manifest's own account of why it cannot be used follows its path on the same line.
    case SourcesProblem::kManifestUnusable:
      line << "source manifest ";
      line.value(manifest.path) << " is unusable: ";
      line.value(manifest.described());
      break;
    case SourcesProblem::kListedMissing:
      // A listed source that did not arrive is damage on the way too.
      line << "source ";
      line.value(plan.sourcesPath) << " is listed in ";
      line.value(manifest.path) << " but missing";
      break;
    case SourcesProblem::kNotListed:
      line << "source ";
      line.value(plan.sourcesPath) << " is not listed in ";
      line.value(manifest.path) << ": the folder is not the one that was built";
      break;
    case SourcesProblem::kUnnamed:
      line << "source ";
      line.value(plan.sourcesPath) << " is listed in ";
      line.value(manifest.path) << " but not named by the patch description";
      break;
  }
}

void TellRestartPending(const Plan& plan, RunRecord& record, bool wayBack) {
  RecordLine line(record, RecordLevel::kWarning);
  // The verdict tells whose restart it is: the plan gives kRestartRequired only when the pending
  // restart completes this patch, and no advice is added then because that restart itself finishes
  // the run.
  const bool ours = plan.verdict == Outcome::kRestartRequired;
  line << "a restart of the PC is pending that completes "
       << (wayBack ? "an earlier run ("
           : ours  ? "an earlier run of this patch ("
                   : "an earlier patch (");
  // Only the first of the tool's scheduled moves is named; the others are not listed.
  line.value(plan.pending->move.from) << " -> ";
  line.value(plan.pending->move.to) << " is scheduled); nothing was changed";
  // On the way back the advice is always to run /Revert again, whatever the pending restart
  // completes.
  if (wayBack) {
    line << "; restart the PC, then run /Revert again";
  } else if (!ours) {
    line << "; restart the PC, then run the patch again";
  }
}

void TellFile(const FileOperation& file, RunRecord& record, FixedText<260>& failedFile) {
  RecordLine line(record, RecordLevel::kError);
  NameEntry(line, file);
  // Reached only for a kFile stop, so refusal is set; the entry's destination becomes the report's
  // failed file.
  line << ": not replaced, " << file.refusal->why.c_str() << ": ";
  line.error(file.refusal->error);
  failedFile.assign(file.entry->destPath.view());
}

void TellRoom(const RoomProblem& room, RunRecord& record, FixedText<260>& failedFile) {
  RecordLine line(record, RecordLevel::kError);
  line << "not enough room on ";
  line.value(room.volume) << ": " << static_cast<long long>(room.needed)
                          << " bytes needed beside the files they replace, "
                          << static_cast<long long>(room.free) << " free, ";
  // The error told here is always kDiskFull, and the failed file is only the first destination on
  // that volume.
  line.error(error::kDiskFull);
  failedFile.assign(room.firstDestination);
}

void TellValue(const Plan& plan, const RevertPlan* revert, RunRecord& record,
               FixedText<1024>& failedValue) {
  // On the way back a kValue stop is a restore that cannot be given back; MakeRevertPlan stops
  // there only with refusedRestore set, and the system code is told only when codeTold.
  if (revert) {
    const RestoreOperation& restore = revert->restores[*revert->refusedRestore];
    RecordLine line(record, RecordLevel::kError);
    line << "registry value ";
    line.value(restore.name) << ": not given back, " << restore.refusal->why.c_str();
    if (restore.refusal->codeTold) {
      line << ": ";
      line.error(restore.refusal->error);
    }
    failedValue.assign(restore.name);
    return;
  }
  const ValueOperation& value = plan.values[plan.at];
  // Opened at kInfo; NotQuoted raises the line to kError before it writes the refusal.
  RecordLine line(record, RecordLevel::kInfo);
  line << "registry value ";
  line.value(value.name);
  NotQuoted(line, *value.refusal);
  failedValue.assign(value.name);
}

void TellStamp(const RunContext& context, const StampOperation& stamp, RunRecord& record,
               FixedText<260>& failedFile) {
  RecordLine line(record, RecordLevel::kError);
  NameStamp(line, context, stamp);
  // One that is gone is told as it always was: "it is gone, file not found (2)".
  line << ": not written, " << stamp.refusal->why.c_str() << (stamp.gone ? ", " : ": ");
  line.error(stamp.refusal->error);
  // The failed file reported is the install information's path from the context, not anything held
  // in `stamp`.
  failedFile.assign(context.productIniPath.view());
}

}  // namespace

Outcome TellStop(const RunContext& context, const Plan& plan, RunRecord& record, StopNames names,
                 const RevertPlan* revert) {
  // The cases that return directly write no closing kNothingChanged line: kKept and
  // kRestartPending already say nothing was changed, and kNone and kChecks tell nothing here.
  switch (plan.stopsAt) {
    case PlanStage::kNone:
    case PlanStage::kChecks:
      return plan.verdict;
    case PlanStage::kKept: {
      RecordLine line(record, RecordLevel::kError);
      line << "kept copy ";
      // Without a revert plan the folder and the problem are both empty text.
      line.value(revert ? revert->kept.kept.folder : std::string())
          << ": " << (revert && revert->keptProblem ? revert->keptProblem->c_str() : "")
          << "; nothing was changed";
      return plan.verdict;
    }
    case PlanStage::kRestartPending:
      TellRestartPending(plan, record, revert != nullptr);
      return plan.verdict;
    case PlanStage::kSources:
      TellSources(plan, record);
      break;
    case PlanStage::kFile:
      // A kFile stop of the way back past the last file operation is a refused removal at index at
      // - files.size(); with 3 files, at 4 is removals[1].
      if (revert && plan.at >= plan.files.size()) {
        const RemovalOperation& removal = revert->removals[plan.at - plan.files.size()];
        TellRemovalRefused(removal, removal.refusal->error, removal.refusal->why.c_str(), record,
                           names.failedFile);
      } else {
        TellFile(plan.files[plan.at], record, names.failedFile);
      }
      break;
    case PlanStage::kRoom:
      TellRoom(*plan.room, record, names.failedFile);
      break;
    case PlanStage::kValue:
      TellValue(plan, revert, record, names.failedValue);
      break;
    case PlanStage::kStamp:
      TellStamp(context, plan.stamp, record, names.failedFile);
      break;
    // Found only once the product has quit: told by the steps that find them,
    // which return LateVerdict.
    case PlanStage::kSourceContent:
    case PlanStage::kHeld:
    case PlanStage::kStampHeld:
      return Outcome::kSuccess;
  }
  // Every stage that breaks out of the switch ends with this closing line after its own.
  RecordLine(record, RecordLevel::kError) << kNothingChanged;
  return plan.verdict;
}

StopSubject SubjectOfStop(const RunContext& context, const Plan& plan, const RevertPlan* revert) {
  using Kind = StopSubject::Kind;
  // A stop of the way back at a removal is at the number of files + its index.
  const bool removal = revert && plan.at >= plan.files.size();
  switch (plan.stopsAt) {
    case PlanStage::kNone:
    case PlanStage::kChecks:
    case PlanStage::kKept:
    case PlanStage::kRestartPending:
      return {};
    case PlanStage::kSources:
      // An unusable manifest is named by the fixed source manifest name, not by plan.manifestName.
      if (plan.sources == SourcesProblem::kManifestUnusable)
        return {Kind::kManifest, kSourceManifestName};
      return {Kind::kSource, plan.sourcesPath};
    case PlanStage::kSourceContent: {
      const FileOperation& file = plan.files[plan.at];
      // On the way back the source is a kept file named by its whole path; when that path did not
      // fit in 260 characters, source is nullopt and the subject is nothing.
      if (!revert) return {Kind::kSource, file.relativeSource};
      return file.source ? StopSubject{Kind::kKeptFile, file.source->str()} : StopSubject{};
    }
    case PlanStage::kFile:
    case PlanStage::kHeld:
      // Removals are told apart from files by the same at >= files.size() rule as in TellStop.
      return {Kind::kDestination,
              removal ? revert->removals[plan.at - plan.files.size()].entry->destPath.str()
                      : plan.files[plan.at].entry->destPath.str()};
    case PlanStage::kRoom:
      return {Kind::kDestination, plan.room->firstDestination};
    case PlanStage::kValue:
      return {Kind::kValue,
              revert ? revert->restores[*revert->refusedRestore].name : plan.values[plan.at].name};
    case PlanStage::kStamp:
    case PlanStage::kStampHeld:
      return {Kind::kInstallInfo, context.productIniPath.str()};
  }
  // Reached only for a stopsAt value outside the enumerators.
  return {};
}

void TellSourcesChecked(const Plan& plan, RunRecord& record) {
  // An absent manifest only warns; every other state is told as sources to be checked while they
  // are staged.
  if (plan.manifest.state == ManifestState::kAbsent) {
    RecordLine(record, RecordLevel::kWarning) << "sources not verified (no manifest)";
    return;
  }
  RecordLine line(record, RecordLevel::kInfo);
  line << "sources listed in ";
  line.value(plan.manifest.path) << ": each is checked while it is staged";
}

void NameEntry(RecordLine& line, const FileOperation& file) {
  line << "file ";
  // The source's whole path when it fitted, else the name the entry gives its source.
  line.value(file.source ? file.source->view() : std::string_view(file.entry->sourceName.view()))
      << " -> ";
  line.value(file.entry->destPath.view());
  // A mode the tool does not know is shown as the entry spells it; a known one by SpellingOf and
  // whether it is shifted.
  if (!file.mode) {
    line << " (mode ";
    line.value(file.entry->mode.view()) << ")";
  } else {
    line << " (mode " << SpellingOf(*file.mode)
         << (*file.mode == FileMode::kShifted ? ", shifted)" : ", plain)");
  }
}

void NameStamp(RecordLine& line, const RunContext& context, const StampOperation& stamp) {
  line << "level stamp " << stamp.key << "=" << static_cast<long long>(stamp.level) << " in ";
  line.value(context.productIniPath.view());
}

void NotQuoted(RecordLine& line, const EntryProblem& problem) {
  // Raises the line to kError whatever level it was opened at; the code follows only when the
  // problem says it is told.
  line.level(RecordLevel::kError);
  line << ": not quoted, " << problem.why.c_str();
  if (problem.codeTold) {
    line << ": ";
    line.error(problem.error);
  }
}

Outcome TellRemovalRefused(const RemovalOperation& removal, std::uint32_t code, const char* why,
                           RunRecord& record, FixedText<260>& failedFile) {
  RecordLine line(record, RecordLevel::kError);
  line << "file ";
  line.value(removal.entry->destPath.view()) << ": not removed, " << why << ": ";
  line.error(code);
  failedFile.assign(removal.entry->destPath.view());
  // Always kFileNotWritten, so a caller can return the result directly.
  return Outcome::kFileNotWritten;
}

}  // namespace kvr
