#include "plan/Plan.h"

#include <algorithm>
#include <memory>

#include "plan/ApplicabilityCheck.h"
#include "plan/TemporaryName.h"

namespace kvr {

Outcome LateVerdict(const Plan& plan, PlanStage stage) {
  if (stage == PlanStage::kSourceContent)
    return plan.wayBack ? Outcome::kNothingKept : Outcome::kSettingsUnusable;
  return Outcome::kFileNotWritten;
}

void StopAt(Plan& plan, PlanStage stage, Outcome verdict, std::size_t at) {
  if (plan.stopsAt != PlanStage::kNone) return;
  plan.stopsAt = stage;
  plan.verdict = verdict;
  plan.at = at;
}

namespace {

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
  bool unfit = false;  // a source this PC cannot have: the file's own refusal
  for (FileOperation& file : plan.files) {
    named.push_back(file.relativeSource);
    file.listed = FindSource(plan.manifest.manifest, pc.process, file.relativeSource);
    // A source missing because the patch has no files for this platform, or
    // because this PC reads its name in another code page, is a missing
    // source (the file is refused, nothing changes), not a damaged folder.
    if (!file.listed && file.source && !pc.files.attributes(file.source->c_str()) &&
        !WhySourceMissing(context, *file.entry, pc.files).empty()) {
      unfit = true;
      continue;
    }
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
  if (plan.sources != SourcesProblem::kNone || unfit) return;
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

// The path as the system's schedule compares it: without the long-path
// prefix, letters folded.
std::string Comparable(std::string path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) {
    path = "\\" + path.substr(7);
  } else if (path.rfind("\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return path;
}

// Whether `move` is one the tool schedules: one of its temporary names
// (~kvrHHHHHn.tmp) moved over a file of the same folder.
bool ToolsMove(const RestartMove& move) {
  if (move.to.empty()) return false;
  const std::string from = Comparable(move.from);
  const std::size_t slash = from.rfind('\\');
  if (slash == std::string::npos || Comparable(move.to).rfind(from.substr(0, slash + 1), 0) != 0)
    return false;
  const std::string name = from.substr(slash + 1);
  if (name.size() != 14 || name.compare(0, 4, "~KVR") != 0 || name.compare(10, 4, ".TMP") != 0)
    return false;
  for (std::size_t i = 4; i < 10; ++i) {
    const char c = name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!hex || (i == 9 && c > '9')) return false;
  }
  return true;
}

// Whether the file at `path` holds exactly the bytes the run writes for
// `file`.
bool HoldsNewBytes(const char* path, const FileOperation& file, Files& files) {
  if (!file.source || !file.mode) return false;
  Result<std::unique_ptr<ReadableFile>> a = files.openReadShared(path);
  Result<std::unique_ptr<ReadableFile>> b = files.openReadShared(file.source->c_str());
  if (!a || !b) return false;
  const std::uint8_t delta = ShiftOf(*file.mode, ShiftWay::kRestore);
  std::vector<std::uint8_t> x(1 << 16), y(1 << 16);
  for (;;) {
    const Result<std::size_t> got = a->read(x.data(), x.size());
    if (!got) return false;
    std::size_t have = 0;
    while (have < *got) {
      const Result<std::size_t> more = b->read(y.data() + have, *got - have);
      if (!more || *more == 0) return false;
      have += *more;
    }
    ShiftBytes(delta, y.data(), have);
    if (!std::equal(x.begin(), x.begin() + *got, y.begin())) return false;
    if (*got == 0) {
      std::uint8_t one = 0;
      const Result<std::size_t> rest = b->read(&one, 1);
      return rest && *rest == 0;
    }
  }
}

}  // namespace

// The restart an earlier run of the tool left scheduled, if any: one of its
// moves whose staged file is still there. Whether it completes this patch:
// every such move puts this patch's bytes over the destination they are
// staged for.
void FindPendingRestart(Plan& plan, const PlanSources& pc) {
  const Result<std::vector<RestartMove>> moves = pc.files.movesAtRestart();
  if (!moves) {
    plan.scheduleUnreadable = moves.error();
    return;
  }
  bool completes = true;
  for (const RestartMove& move : *moves) {
    // A move whose staged file is gone does nothing at the restart.
    if (!ToolsMove(move) || !pc.files.attributes(move.from.c_str())) continue;
    if (!plan.pending) plan.pending = PendingRestart{move, false};
    bool ours = false;
    for (const FileOperation& file : plan.files) {
      if (Comparable(file.destination()) != Comparable(move.to)) continue;
      for (int n = 0; n < kTemporaryNames && !ours; ++n) {
        const std::optional<TemporaryPath> temporary =
            TemporaryPathOf(file.destination(), n, pc.process);
        ours = temporary && Comparable(temporary->c_str()) == Comparable(move.from) &&
               HoldsNewBytes(move.from.c_str(), file, pc.files);
      }
      break;
    }
    completes = completes && ours;
  }
  if (plan.pending) plan.pending->completesThisPatch = completes;
}

HeldFate FateOfHeld(const FileOperation& file, std::optional<std::uint32_t> code, bool allowRestart,
                    Files& files) {
  if (!code) return HeldFate::kFree;
  if (!allowRestart || (*code != error::kSharingViolation && *code != error::kLockViolation))
    return HeldFate::kStops;
  return HoldsNewBytes(file.destination(), file, files) ? HeldFate::kInPlace : HeldFate::kAtRestart;
}

const char* StampKeyOf(const RunContext& context) {
  return context.kind() != ModuleKind::kPatch ? "SPNO64" : "PTNO";
}

std::int32_t StampLevelOf(const RunContext& context) {
  return context.kind() != ModuleKind::kPatch ? context.spNo : context.ptNo;
}

std::int32_t InstalledLevelOf(const RunContext& context) {
  return context.kind() != ModuleKind::kPatch ? context.productSpNo : context.productPtNo;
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
  FindPendingRestart(plan, pc);
  if (plan.pending)
    StopAt(plan, PlanStage::kRestartPending,
           plan.pending->completesThisPatch ? Outcome::kRestartRequired : Outcome::kRestartPending);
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

  FinishPlan(plan, context, pc, look, context.restartReplace);
  return plan;
}

void FinishPlan(Plan& plan, const RunContext& context, const PlanSources& pc, PlanLook look,
                bool allowRestart) {
  plan.stamp.key = StampKeyOf(context);
  plan.stamp.level = StampLevelOf(context);
  FileCheck stamp = PreflightDestination(context.productIniPath.c_str(), pc.files, pc.process,
                                         kRefusedInstallInformation);
  plan.stamp.exists = stamp.exists;
  plan.stamp.refusal = std::move(stamp.problem);
  plan.stamp.gone = !plan.stamp.refusal && !plan.stamp.exists;
  if (plan.stamp.gone) plan.stamp.refusal = EntryProblem{error::kFileNotFound, "it is gone"};
  if (plan.stamp.refusal) StopAt(plan, PlanStage::kStamp, Outcome::kFileNotWritten);

  if (look != PlanLook::kEverything) return;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    FileOperation& file = plan.files[i];
    if (file.listed && file.source && pc.hashing) file.damaged = DamageOf(file, pc);
    if (file.damaged)
      StopAt(plan, PlanStage::kSourceContent, LateVerdict(plan, PlanStage::kSourceContent), i);
  }
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    FileOperation& file = plan.files[i];
    if (!file.refusal) file.held = HeldNow(file.destination(), pc.files);
    file.fate = FateOfHeld(file, file.held, allowRestart, pc.files);
    if (file.fate == HeldFate::kStops)
      StopAt(plan, PlanStage::kHeld, LateVerdict(plan, PlanStage::kHeld), i);
  }
  // Another program that holds the install information without sharing its
  // deletion would refuse the stamp's move after every other change.
  if (!plan.stamp.refusal)
    plan.stamp.held = InstallInformationRefused(context.productIniPath.c_str(), pc.files);
  if (plan.stamp.held)
    StopAt(plan, PlanStage::kStampHeld, LateVerdict(plan, PlanStage::kStampHeld));
  for (const FileOperation& file : plan.files)
    if (file.fate == HeldFate::kAtRestart && plan.stopsAt == PlanStage::kNone)
      plan.verdict = Outcome::kRestartRequired;
}

}  // namespace kvr
