// plan: a dry run of the patch on this PC. The tool's own loader and its own
// plan (the same MakePlan the run carries out, looking as far as a run ever
// gets: each source's bytes against the manifest, files another program
// holds), plus what only the moment tells: another copy running, and the
// product's windows, looked at with nothing asked to quit. The exit code is
// the one a silent run of the tool would end with now. With --revert the
// same for the way back: the plan /Revert makes (MakeRevertPlan), each stop
// told with the exit code the /Revert run gives for it.
#include <iomanip>

#include "OutcomeReport.h"
#include "base/RecordLine.h"
#include "cli/Commands.h"
#include "cli/PatchOnThisPc.h"
#include "host/NoWaitClock.h"
#include "output/JsonText.h"
#include "output/ShownValue.h"
#include "patch/PatchFolder.h"
#include "patch/ServicePack.h"
#include "plan/Plan.h"
#include "plan/PlanStop.h"
#include "plan/RevertPlan.h"
#include "settings/SourceManifest.h"
#include "steps/KeptCopy.h"
#include "steps/ProductCloser.h"

namespace kvr::pack {
namespace {

// The desktop as the tool's lookup sees it, with the request to quit left out:
// a window that is there stays there, as one that does not quit.
class LookOnlyDesktop : public Desktop {
 public:
  explicit LookOnlyDesktop(Desktop& desktop) : desktop_(desktop) {}
  WindowId findByClass(const char* name) override { return desktop_.findByClass(name); }
  WindowId findByTitle(const char* title) override { return desktop_.findByTitle(title); }
  Result<void> postQuit(WindowId) override { return {}; }
  Result<std::unique_ptr<ProcessWatch>> watchOwner(WindowId) override {
    return Failure(error::kAccessDenied);  // never waited for: the window stays
  }

 private:
  Desktop& desktop_;
};

class Planner {
 public:
  Planner(Session& session, PatchOnThisPc& patch, const std::string& folder, bool json, bool revert)
      : session_(session), patch_(patch), folder_(folder), json_(json), revert_(revert) {}

  int Run() {
    RunContext& c = patch_.context;
    if (patch_.loaded == Outcome::kNotInstalled) {
      Say("product", 0, "", "not installed (" + patch_.productIni + " is missing)", false);
      return Predict(patch_.loaded, "");
    }
    if (patch_.loaded != Outcome::kSuccess) {
      Say("settings", 0, "",
          "the tool cannot load " + patch_.patchIni +
              (patch_.productIni.empty() ? "" : " or " + patch_.productIni) +
              " (kvrPack check names the problem)",
          false);
      return Predict(patch_.loaded, "");
    }
    Say("patch", 0, "",
        ShownName(c.moduleName.view()) + ": " +
            (c.kind() != ModuleKind::kPatch ? "service pack " : "patch level ") +
            std::to_string(StampLevelOf(c)) + " for version " + ShownName(c.version.view()),
        true);
    Say("product", 0, "",
        ShownName(c.productName.view()) + " " + ShownName(c.productVersion.view()) + ", platform " +
            ShownName(c.platform.view()) + ", service pack " + std::to_string(c.productSpNo) +
            ", patch level " + std::to_string(c.productPtNo) + " (" + patch_.productIni + ")",
        true);
    // The second copy is refused before the run looks at anything else.
    if (session_.host.ToolRunning()) {
      Say("kvrPatch", 0, "", "another copy is running now", false);
      return Predict(Outcome::kAlreadyRunning, "");
    }
    if (revert_) return RunRevert();
    HostPlatform& host = session_.host;
    const Plan plan = MakePlan(c, {host.files(), host.process(), host.registry(), &host.hashing()},
                               PlanLook::kEverything);
    Say("checks", 0, "",
        plan.checks == Outcome::kSuccess ? "version, edition and level fit" : Why(plan.checks),
        plan.checks == Outcome::kSuccess);
    if (const std::string warning = ServicePackWarning(c); !warning.empty()) Warn(warning);
    if (plan.stopsAt == PlanStage::kChecks) {
      Say("changes", 0, "", "none: the run stops at the checks", false);
      return Predict(plan.verdict, "");
    }
    if (plan.scheduleUnreadable)
      Warn(std::string("the moves scheduled for the next start could not be read (") +
           ErrorMeaning(*plan.scheduleUnreadable) + "): a pending restart cannot be told");
    if (plan.stopsAt == PlanStage::kRestartPending) {
      const bool ours = plan.verdict == Outcome::kRestartRequired;
      Say("restart", 0, session_.host.HostSpelling(plan.pending->move.to),
          ours ? "a restart of the PC is pending that completes an earlier run of this patch: "
                 "nothing changes before it"
               : "a restart of the PC is pending that completes an earlier patch: restart the "
                 "PC first, then run this patch",
          false);
      return Predict(plan.verdict, "");
    }
    SaySources(plan);
    for (std::size_t i = 0; i < plan.files.size(); ++i) SayFile(plan, i);
    if (plan.room)
      Say("room", 0, Ansi(plan.room->volume),
          std::to_string(plan.room->needed) + " bytes needed, " + std::to_string(plan.room->free) +
              " free: the run stops before any change",
          false);
    for (std::size_t i = 0; i < plan.values.size(); ++i) SayValue(plan, i);
    SayStamp(plan, std::string(plan.stamp.key));
    return Predict(SayProduct(plan, plan.verdict, Outcome::kSuccess), StopName(plan));
  }

  // The way back on this PC, as /Revert /Silent would take it now.
  int RunRevert() {
    const RunContext& c = patch_.context;
    HostPlatform& host = session_.host;
    const RevertPlan revert = MakeRevertPlan(
        c, {host.files(), host.process(), host.registry(), &host.hashing()}, PlanLook::kEverything);
    const Plan& plan = revert.plan;
    Say("checks", 0, "",
        plan.checks == Outcome::kSuccess
            ? "version and edition fit, and the installed level is this patch's"
            : Why(plan.checks),
        plan.checks == Outcome::kSuccess);
    if (plan.stopsAt == PlanStage::kChecks) {
      Say("changes", 0, "", "none: the way back stops at the checks", false);
      return Predict(plan.verdict, "");
    }
    const std::string keptFolder = session_.host.HostSpelling(revert.kept.kept.folder);
    if (plan.stopsAt == PlanStage::kKept) {
      Say("kept", 0, keptFolder,
          KeptProblemShown(session_.host, revert) + ": nothing can be given back", false);
      return Predict(plan.verdict, keptFolder);
    }
    if (plan.scheduleUnreadable)
      Warn(std::string("the moves scheduled for the next start could not be read (") +
           ErrorMeaning(*plan.scheduleUnreadable) + "): a pending restart cannot be told");
    if (plan.stopsAt == PlanStage::kRestartPending) {
      Say("restart", 0, session_.host.HostSpelling(plan.pending->move.to),
          "a restart of the PC is pending that completes an earlier run: restart the PC first, "
          "then take the patch back",
          false);
      return Predict(plan.verdict, "");
    }
    const KeptCopy& kept = revert.kept.kept;
    Say("kept", 0, keptFolder,
        "whole: " + std::to_string(plan.files.size()) + " files, " +
            std::to_string(kept.values.size()) + " values and the level before (" +
            std::to_string(plan.stamp.level) + ")",
        true);
    for (std::size_t i = 0; i < plan.files.size(); ++i) SayKeptFile(plan, i);
    for (std::size_t i = 0; i < revert.removals.size(); ++i) SayRemoval(revert, i);
    if (plan.room)
      Say("room", 0, Ansi(plan.room->volume),
          std::to_string(plan.room->needed) + " bytes needed, " + std::to_string(plan.room->free) +
              " free: the run stops before any change",
          false);
    for (const RestoreOperation& restore : revert.restores) SayRestore(plan, restore);
    const char* levelWord = c.kind() != ModuleKind::kPatch ? "service pack " : "patch level ";
    SayStamp(plan, std::string(plan.stamp.key) + " back to " + levelWord +
                       std::to_string(plan.stamp.level));
    return Predict(SayProduct(plan, plan.verdict, Outcome::kReverted),
                   StopName(revert.plan, &revert));
  }

 private:
  // Whether the run gets past everything it looks at before the product is
  // asked to quit.
  static bool PastPreflight(const Plan& plan) {
    return plan.stopsAt == PlanStage::kNone || plan.stopsAt >= PlanStage::kSourceContent;
  }
  // Whether the run makes its changes.
  static bool Changes(const Plan& plan) { return plan.stopsAt == PlanStage::kNone; }

  void SaySources(const Plan& plan) {
    const std::string manifest = kSourceManifestName;
    switch (plan.sources) {
      case SourcesProblem::kNone:
        Say("sources", 0, "",
            plan.manifest.state == ManifestState::kAbsent
                ? "not verified (no " + manifest + ")"
                : "each listed in " + manifest + " and checked against it",
            true);
        return;
      case SourcesProblem::kManifestUnusable:
        Say("sources", 0, manifest, "unusable: " + plan.manifest.described(), false);
        return;
      case SourcesProblem::kNotListed:
        Say("sources", 0, Ansi(plan.sourcesPath),
            "not listed in " + manifest + ": the folder is not the one that was built", false);
        return;
      case SourcesProblem::kListedMissing:
        Say("sources", 0, Ansi(plan.sourcesPath), "listed in " + manifest + " but missing", false);
        return;
      case SourcesProblem::kUnnamed:
        Say("sources", 0, Ansi(plan.sourcesPath),
            "listed in " + manifest + " but not named by the patch description", false);
        return;
    }
  }

  // The FILEn number of an entry of the context's file list.
  std::size_t NumberOf(const FileEntry* entry) const {
    return static_cast<std::size_t>(entry - patch_.context.files.data()) + 1;
  }

  // A kept file given back over its destination.
  void SayKeptFile(const Plan& plan, std::size_t i) {
    const FileOperation& file = plan.files[i];
    const std::string destination = session_.host.HostSpelling(file.entry->destPath.str());
    const std::string keptFile = file.source ? session_.host.HostSpelling(file.source->str()) : "";
    std::string verdict;
    bool ok = false;
    if (file.refusal) {
      verdict = "cannot be written: " + file.refusal->why;
    } else if (file.damaged) {
      verdict = "its kept copy " + keptFile + " is not the file " + kKeptManifestName +
                " lists: " + *file.damaged;
    } else if (file.held) {
      verdict = std::string("another program holds it open or runs it (") +
                ErrorMeaning(*file.held) + "): held by " + HolderNames(file.destination());
    } else {
      ok = true;
      verdict = Changes(plan)
                    ? "will be given back from " + keptFile
                    : "could be given back from " + keptFile + ", but the run stops first";
    }
    Say("file", NumberOf(file.entry), destination, verdict, ok);
  }

  // A file the patch made, removed by the way back.
  void SayRemoval(const RevertPlan& revert, std::size_t i) {
    const RemovalOperation& removal = revert.removals[i];
    const char* path = removal.entry->destPath.c_str();
    std::string verdict;
    bool ok = false;
    if (removal.refusal) {
      verdict = "cannot be removed: " + removal.refusal->why;
    } else if (removal.held) {
      verdict = std::string("another program holds it open or runs it (") +
                ErrorMeaning(*removal.held) + "): held by " + HolderNames(path);
    } else {
      ok = true;
      verdict = !removal.exists        ? "made by the patch, already gone"
                : Changes(revert.plan) ? "will be removed (the patch made it)"
                                       : "could be removed (the patch made it), but the run "
                                         "stops first";
    }
    Say("file", NumberOf(removal.entry), session_.host.HostSpelling(path), verdict, ok);
  }

  // A value given back its kept type and data.
  void SayRestore(const Plan& plan, const RestoreOperation& restore) {
    const std::string kept = "type " + std::to_string(restore.kept->type) + ", " +
                             std::to_string(restore.kept->data.size()) + " bytes";
    std::string verdict;
    if (restore.refusal)
      verdict = "cannot be given back: " + restore.refusal->why;
    else if (!session_.host.registry())
      verdict = "kept (" + kept + "); not looked at on this system";
    else
      verdict = Changes(plan) ? "will be given back as it was (" + kept + ")"
                              : "could be given back (" + kept + "), but the run stops first";
    Say("registry", restore.kept->entry + 1, ShownName(restore.name), verdict, !restore.refusal);
  }

  void SayFile(const Plan& plan, std::size_t i) {
    const FileOperation& file = plan.files[i];
    const std::string destination = session_.host.HostSpelling(file.entry->destPath.str());
    std::string verdict;
    bool ok = false;
    if (file.refusal) {
      verdict = "cannot be written: " + file.refusal->why;
    } else if (file.damaged) {
      verdict = "its source is not the file " + std::string(kSourceManifestName) +
                " lists: " + *file.damaged;
    } else if (file.fate == HeldFate::kAtRestart) {
      ok = true;
      verdict = "held by " + HolderNames(file.destination()) +
                ": will be replaced when the PC restarts (exit code 3010)";
    } else if (file.fate == HeldFate::kInPlace) {
      ok = true;
      verdict = "held by " + HolderNames(file.destination()) +
                ": holds the patch's bytes already, left as it is";
    } else if (file.held) {
      verdict = std::string("another program holds it open or runs it (") +
                ErrorMeaning(*file.held) + "): held by " + HolderNames(file.destination());
    } else {
      ok = true;
      const char* would = file.exists ? "replaced" : "created";
      verdict = Changes(plan) ? std::string("will be ") + would
                              : std::string("could be ") + would + ", but the run stops first";
    }
    Say("file", i + 1, destination, verdict, ok);
  }

  // The programs the system names as holding `path`, or that it names none.
  std::string HolderNames(const char* path) {
    const Result<std::vector<FileHolder>> holders = session_.host.files().holdersOf(path);
    if (!holders || holders->empty()) return "a program the system does not name";
    std::string names;
    for (const FileHolder& holder : *holders) {
      if (!names.empty()) names += ", ";
      names += ShownName(holder.image) + " (process " + std::to_string(holder.processId) +
               (holder.service.empty() ? "" : ", service " + ShownName(holder.service)) + ")";
    }
    return names;
  }

  void SayValue(const Plan& plan, std::size_t i) {
    const ValueOperation& value = plan.values[i];
    const std::string name = ShownName(value.name);
    if (!value.handled) {
      Say("registry", i + 1, name,
          "left as it is (mode " + ShownName(value.entry->mode.view()) + ")", true);
      return;
    }
    if (!value.looked) {
      Say("registry", i + 1, name, "not looked at on this system", true);
      return;
    }
    std::string verdict;
    if (value.refusal)
      verdict = "cannot be quoted: " + value.refusal->why;
    else if (value.quoting.text.empty())
      verdict = "empty: left as it is";
    else if (!value.quoting.changes())
      verdict = "already quoted";
    else
      verdict = Changes(plan) ? "will be quoted" : "could be quoted, but the run stops first";
    Say("registry", i + 1, name, verdict, !value.refusal);
  }

  // `subject`: what is recorded (the key, the way back's with its level).
  void SayStamp(const Plan& plan, const std::string& subject) {
    const StampOperation& stamp = plan.stamp;
    std::string verdict;
    if (stamp.refusal)
      verdict = "cannot be written, " + stamp.refusal->why + ": the run stops before any change";
    else if (stamp.held &&
             (*stamp.held == error::kSharingViolation || *stamp.held == error::kLockViolation))
      verdict = std::string("another program holds it open without letting it be replaced (") +
                ErrorMeaning(*stamp.held) + "): held by " +
                HolderNames(patch_.context.productIniPath.c_str());
    else if (stamp.held)
      verdict = std::string("cannot be replaced (") + ErrorMeaning(*stamp.held) + ")";
    else if (Changes(plan))
      verdict = subject + " will be recorded";
    else
      verdict = subject + " could be recorded, but the run stops first";
    Say("level", 0, patch_.productIni, verdict, !stamp.refusal && !stamp.held);
  }

  // The product's windows, looked at only (nothing is asked to quit), and
  // the outcome the run ends with: `verdict` the plan's as the run tells it,
  // `done` the one of a run that makes its changes.
  Outcome SayProduct(const Plan& plan, Outcome verdict, Outcome done) {
    Desktop* desktop = session_.host.desktop();
    if (!desktop) {
      Say("running", 0, "", "not looked at on this system", true);
      return verdict;
    }
    LookOnlyDesktop lookOnly(*desktop);
    NoWaitClock noWait;
    NoRecord noRecord;
    const bool open =
        ProductCloser(patch_.context, lookOnly, noWait, noRecord) != Outcome::kSuccess;
    if (!open) {
      Say("running", 0, "", "no product window is open", true);
      return verdict;
    }
    if (!PastPreflight(plan)) {
      Say("running", 0, "", "a product window is open; the run stops before asking it to quit",
          true);
      return verdict;
    }
    // A file held now may be held by the product itself, which lets go of
    // it when it quits.
    const bool heldNow = plan.stopsAt == PlanStage::kHeld || plan.stopsAt == PlanStage::kStampHeld;
    const Outcome ifItQuits = heldNow ? done : verdict;
    Say("running", 0, "",
        "a product window is open: the product will be asked to quit; if it does, exit " +
            std::to_string(LookupOutcome(ifItQuits).exitCode) + ", if it does not, exit " +
            std::to_string(LookupOutcome(Outcome::kProductRunning).exitCode),
        true);
    return ifItQuits;
  }

  // A name of the patch's folder in the seam's code page, for the user.
  std::string Ansi(const std::string& text) const {
    return ShowAnsiText(text, session_.host.AnsiCodePage());
  }

  // What the run stops at (SubjectOfStop), as the prediction names it.
  std::string StopName(const Plan& plan, const RevertPlan* revert = nullptr) const {
    using Kind = StopSubject::Kind;
    const StopSubject subject = SubjectOfStop(patch_.context, plan, revert);
    switch (subject.kind) {
      case Kind::kNothing:
        return "";
      case Kind::kManifest:
        return subject.text;
      case Kind::kSource:
        return Ansi(subject.text);
      case Kind::kKeptFile:
      case Kind::kDestination:
        return session_.host.HostSpelling(subject.text);
      case Kind::kValue:
        return ShownName(subject.text);
      case Kind::kInstallInfo:
        return patch_.productIni;
    }
    return "";
  }

  // One line of the plan: "KIND[ NUMBER]  [NAME: ]TEXT"; `ok` when it does not
  // stop the run.
  void Say(const char* kind, std::size_t number, const std::string& name, const std::string& text,
           bool ok) {
    if (!json_) {
      LabelledLine(session_.out, std::string(kind) + (number ? " " + std::to_string(number) : ""),
                   name.empty() ? text : name + ": " + text);
      return;
    }
    items_.push_back(JsonObject()
                         .Text("item", kind)
                         .Number("number", static_cast<std::int64_t>(number))
                         .Text("name", name)
                         .Bool("ok", ok)
                         .Text("text", text)
                         .Inline());
  }

  // What does not change the exit code but should stop a deployment.
  void Warn(const std::string& text) {
    if (!json_) LabelledLine(session_.out, "warning", text);
    warnings_.push_back(JsonString(text));
  }

  int Predict(Outcome value, const std::string& what) {
    const int code = LookupOutcome(value).exitCode;
    if (!json_) {
      LabelledLine(session_.out, "predicted",
                   "exit code " + std::to_string(code) + ": " + ExitCodeMeaning(code) +
                       (what.empty() ? "" : " (" + what + ")"));
      return code;
    }
    session_.out << JsonObject()
                        .Text("folder", folder_)
                        .Number("exitCode", code)
                        .Text("meaning", ExitCodeMeaning(code))
                        .Text("stopsAt", what)
                        .Json("items", JsonArray(items_))
                        .Json("warnings", JsonArray(warnings_))
                        .Document();
    return code;
  }

  std::string Why(Outcome value) const {
    const RunContext& c = patch_.context;
    switch (value) {
      case Outcome::kVersionMismatch:
        return "version " + ShownName(c.productVersion.view()) +
               " is installed, the patch is for " + ShownName(c.version.view());
      case Outcome::kOrsaInstalled:
        return "the patch is for the edition without ORSA, this PC has ORSA";
      case Outcome::kOrsaMissing:
        return "the patch is for the edition with ORSA, this PC has none";
      case Outcome::kAlreadyApplied:
        return "the installed level is not below the patch's level: already applied";
      case Outcome::kNotAtThisLevel: {
        const bool servicePack = c.kind() != ModuleKind::kPatch;
        return std::string("the installed ") + (servicePack ? "service pack " : "patch level ") +
               std::to_string(InstalledLevelOf(c)) + " is not this patch's " +
               std::to_string(StampLevelOf(c)) +
               ": it is not applied, or a later one is (take that one back first)";
      }
      default:
        return "the check fails";
    }
  }

  Session& session_;
  PatchOnThisPc& patch_;
  const std::string folder_;
  const bool json_;
  const bool revert_;
  std::vector<std::string> items_;     // with --json: the lines, as JSON objects
  std::vector<std::string> warnings_;  // as JSON texts
};

// Its own usage errors end as the tool's invalid command line does.
int PlanUsageCode() {
  return LookupOutcome(Outcome::kBadParameter).exitCode;
}

int RunPlan(const Arguments& args, Session& session) {
  // A patch that cannot be looked at: no run of the tool to predict.
  int exit = 0;
  std::optional<PatchOnThisPc> patch = OpenPatchOnThisPc(
      args, session, "plan",
      {PlanUsageCode(), PlanUsageCode(), LookupOutcome(Outcome::kSettingsUnusable).exitCode}, exit);
  if (!patch) return exit;
  const std::string& folder = args.positional[0];
  return Planner(session, *patch, folder, args.json(), args.flag(kRevertOption.name)).Run();
}

}  // namespace

Command PlanCommand() {
  return {{"plan",
           {kWindowsDirOption, kJsonOption, kRevertOption},
           1,
           1,
           "needs exactly one PATCHDIR",
           R"help(usage: kvrPack plan [--windows-dir DIR] [--json] [--revert] PATCHDIR

A dry run on this PC: what the tool would find and do, by the tool's own
rules and in the order the run meets them (its checks; every file's source,
folder and destination, read-only, hidden and system files included; room on
each volume; every registry value; the install information; the product's
windows; files another program holds open, and who holds them). A patch that
allows finishing at the next restart (RESTART_REPLACE=1) predicts 3010 where
a held file would be scheduled for it, or a restart is already pending. It
changes nothing; its exit
code is the one the tool's silent run would give now (13 for its own
errors: its command line, a PATCHDIR that is not a folder or whose
kvrIni.ini cannot be read, reported on stderr without a document). --json writes one document on stdout instead:
{"folder", "exitCode", "meaning", "stopsAt", "items": [{"item", "number",
"name", "ok", "text"}], "warnings": [text]}. A warning does not change the
exit code: a patch of another service pack than this PC's is one.

--revert: the same for taking the patch back (kvrPatch.exe /Revert /Silent):
the checks (14: the installed level is not this patch's), the kept copy
(15: nothing whole was kept, or a kept file is not the one kept.txt lists),
each kept file given back over its destination, each file the patch made
removed, each value given back and the level before recorded ("kept" is
one more item).

example:
  kvrPack plan \server\patches\patch3
  kvrPack plan --revert \server\patches\patch3
)help"},
          RunPlan,
          PlanUsageCode()};
}

}  // namespace kvr::pack
