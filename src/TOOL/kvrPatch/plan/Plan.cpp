#include "plan/Plan.h"

#include <memory>

#include "plan/ApplicabilityCheck.h"

namespace kvr {
namespace {

// The first stop found is kept: the run stops there.
void StopAt(Plan& plan, PlanStage stage, Outcome verdict, std::size_t at = 0) {
  if (plan.stopsAt != PlanStage::kNone) return;
  plan.stopsAt = stage;
  plan.verdict = verdict;
  plan.at = at;
}

// The manifest against the sources' names, in the description's order: a
// named source it does not list, a listed one that is not there, then one it
// lists under SET\<platform> that the description does not name.
void CheckSourceNames(Plan& plan, const RunContext& context, const PlanSources& pc) {
  if (plan.manifest.state == ManifestState::kAbsent) return;
  if (plan.manifest.state == ManifestState::kUnusable) {
    plan.sources = SourcesProblem::kManifestUnusable;
    return;
  }
  std::vector<std::string> named;
  for (FileOperation& file : plan.files) {
    named.push_back(file.relativeSource);
    file.listed = FindSource(plan.manifest.manifest, pc.process, file.relativeSource);
    if (plan.sources != SourcesProblem::kNone) continue;
    if (!file.listed) {
      plan.sources = SourcesProblem::kNotListed;
    } else if (!file.source || !pc.files.attributes(file.source->c_str())) {
      plan.sources = SourcesProblem::kListedMissing;
    } else {
      continue;
    }
    plan.sourcesPath = file.relativeSource;
  }
  if (plan.sources != SourcesProblem::kNone) return;
  const std::string folder = "SET\\" + context.platform.str();
  const std::vector<const ManifestEntry*> unnamed =
      UnnamedSources(plan.manifest.manifest, pc.process, folder, named);
  if (unnamed.empty()) return;
  plan.sources = SourcesProblem::kUnnamed;
  plan.sourcesPath = unnamed.front()->path;
}

// How a listed source's bytes differ from its manifest line, read whole as
// the run's staging reads it.
std::optional<std::string> DamageOf(const FileOperation& file, const PlanSources& pc) {
  SourceCheck check(*pc.hashing, file.listed);
  Result<std::unique_ptr<ReadableFile>> opened = pc.files.openRead(file.source->c_str());
  if (!opened) return std::nullopt;  // the staging's failure, not damage
  const std::unique_ptr<ReadableFile> in = std::move(opened);
  std::vector<char> block(1 << 16);
  for (;;) {
    const Result<std::size_t> got = in->read(block.data(), block.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    check.add(block.data(), *got);
  }
  return check.mismatch(file.relativeSource);
}

}  // namespace

const char* StampKeyOf(const RunContext& context) {
  return context.moduleType != 0 ? "SPNO64" : "PTNO";
}

std::int32_t StampLevelOf(const RunContext& context) {
  return context.moduleType != 0 ? context.spNo : context.ptNo;
}

Plan MakePlan(const RunContext& context, const PlanSources& pc, PlanLook look) {
  Plan plan;
  plan.checks = ApplicabilityCheck(context);
  if (plan.checks != Outcome::kSuccess) StopAt(plan, PlanStage::kChecks, plan.checks);

  std::vector<std::uint64_t> sourceBytes;  // for the room each volume needs
  for (const FileEntry& entry : context.files) {
    FileCheck check = PreflightFile(context, entry, pc.files, pc.process);
    sourceBytes.push_back(check.sourceBytes);
    FileOperation file;
    file.entry = &entry;
    file.mode = check.mode;
    file.source = check.source;
    file.relativeSource = RelativeSourceOf(context, entry);
    file.exists = check.exists;
    file.refusal = std::move(check.problem);
    plan.files.push_back(std::move(file));
  }
  plan.manifest = LoadSourceManifest(pc.files, context.toolDir.str());
  CheckSourceNames(plan, context, pc);
  if (plan.sources != SourcesProblem::kNone)
    StopAt(plan, PlanStage::kSources, Outcome::kSettingsUnusable);

  for (std::size_t i = 0; i < plan.files.size(); ++i)
    if (plan.files[i].refusal) StopAt(plan, PlanStage::kFile, Outcome::kFileNotWritten, i);
  plan.room = PreflightRoom(context, sourceBytes, pc.files, pc.process);
  if (plan.room) StopAt(plan, PlanStage::kRoom, Outcome::kFileNotWritten);

  for (const RegistryEntry& entry : context.registries) {
    ValueOperation value;
    value.entry = &entry;
    value.handled = QuotesValue(entry);
    value.name = ValueNameOf(entry);
    if (value.handled && pc.registry) {
      ValueCheck check = PreflightValue(entry, *pc.registry);
      value.looked = true;
      value.found = check.key && check.type != 0;
      value.quoting = std::move(check.quoting);
      value.refusal = std::move(check.problem);
    }
    plan.values.push_back(std::move(value));
  }
  for (std::size_t i = 0; i < plan.values.size(); ++i)
    if (plan.values[i].refusal) StopAt(plan, PlanStage::kValue, Outcome::kRegistryFailed, i);

  plan.stamp.key = StampKeyOf(context);
  plan.stamp.level = StampLevelOf(context);
  FileCheck stamp = PreflightDestination(context.productIniPath.c_str(), pc.files, pc.process,
                                         kRefusedInstallInformation);
  plan.stamp.exists = stamp.exists;
  plan.stamp.refusal = std::move(stamp.problem);
  plan.stamp.gone = !plan.stamp.refusal && !plan.stamp.exists;
  if (plan.stamp.gone) plan.stamp.refusal = EntryProblem{error::kFileNotFound, "it is gone"};
  if (plan.stamp.refusal) StopAt(plan, PlanStage::kStamp, Outcome::kFileNotWritten);

  if (look != PlanLook::kEverything) return plan;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    FileOperation& file = plan.files[i];
    if (file.listed && file.source && pc.hashing) file.damaged = DamageOf(file, pc);
    if (file.damaged) StopAt(plan, PlanStage::kSourceContent, Outcome::kSettingsUnusable, i);
  }
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    FileOperation& file = plan.files[i];
    if (!file.refusal) file.held = HeldNow(file.destination(), pc.files);
    file.atRestart =
        file.held && context.restartReplace &&
        (*file.held == error::kSharingViolation || *file.held == error::kLockViolation);
    if (file.held && !file.atRestart) StopAt(plan, PlanStage::kHeld, Outcome::kFileNotWritten, i);
  }
  if (!plan.stamp.refusal)
    plan.stamp.held = InstallInformationRefused(context.productIniPath.c_str(), pc.files);
  if (plan.stamp.held) StopAt(plan, PlanStage::kStampHeld, Outcome::kFileNotWritten);
  for (const FileOperation& file : plan.files)
    if (file.atRestart && plan.stopsAt == PlanStage::kNone)
      plan.verdict = Outcome::kRestartRequired;
  return plan;
}

}  // namespace kvr
