// plan: a dry run of the patch on this PC. The tool's own loader and
// applicability check, its own product-window lookup (with nothing asked to
// quit), and for every file and registry value what the tool needs to find
// before it writes, looked at without writing anything. The exit code is the
// one a silent run of the tool would end with now.
#include <iomanip>

#include "Commands.h"
#include "JsonText.h"
#include "NoWaitClock.h"
#include "OutcomeReport.h"
#include "PatchOnThisPc.h"
#include "ShownValue.h"
#include "base/RecordLine.h"
#include "settings/TextRules.h"
#include "steps/ApplicabilityCheck.h"
#include "steps/EntryRules.h"
#include "steps/LevelStamp.h"
#include "steps/ProductCloser.h"
#include "steps/RegistryQuoter.h"
#include "steps/RestartReplace.h"

namespace kvr::pack {
namespace {

// The desktop as the tool's lookup sees it, with the request to quit left out:
// a window that is there stays there, as one that does not quit.
class LookOnlyDesktop : public Desktop {
 public:
  explicit LookOnlyDesktop(Desktop& desktop) : desktop_(desktop) {}
  WindowId findByClass(const char* name) override { return desktop_.findByClass(name); }
  WindowId findByTitle(const char* title) override { return desktop_.findByTitle(title); }
  bool postQuit(WindowId) override { return true; }

 private:
  Desktop& desktop_;
};

std::string Shown(std::string_view text) {
  return ShowValue(text, false).text;
}

void Line(std::ostream& out, const std::string& label, const std::string& text) {
  out << std::left << std::setw(14) << label << text << '\n';
}

class Planner {
 public:
  Planner(Session& session, PatchOnThisPc& patch, const std::string& folder, bool json)
      : session_(session), patch_(patch), folder_(folder), json_(json) {}

  int Run() {
    RunContext& c = patch_.context;
    if (patch_.loaded == Outcome::kNotInstalled) {
      Say("product", 0, "", "not installed (" + patch_.productIni + " is missing)", false);
      return Predict(patch_.loaded, "");
    }
    if (patch_.loaded != Outcome::kSuccess) {
      Say("settings", 0, "",
          "the tool cannot load " + patch_.patchIni + " or " + patch_.productIni +
              " (kvrPack check names the problem)",
          false);
      return Predict(patch_.loaded, "");
    }
    Say("patch", 0, "",
        Shown(c.moduleName.view()) + ": " + (c.moduleType == 1 ? "service pack " : "patch level ") +
            std::to_string(c.moduleType == 1 ? c.spNo : c.ptNo) + " for version " +
            Shown(c.version.view()),
        true);
    Say("product", 0, "",
        Shown(c.productName.view()) + " " + Shown(c.productVersion.view()) + ", platform " +
            Shown(c.platform.view()) + ", service pack " + std::to_string(c.productSpNo) +
            ", patch level " + std::to_string(c.productPtNo) + " (" + patch_.productIni + ")",
        true);
    if (session_.host.ToolRunning()) {
      Say("kvrPatch", 0, "", "another copy is running now", false);
      Note(Outcome::kAlreadyRunning, "");
    }
    const Outcome fits = ApplicabilityCheck(c);
    Say("checks", 0, "", fits == Outcome::kSuccess ? "version, edition and level fit" : Why(fits),
        fits == Outcome::kSuccess);
    Note(fits, "");
    PlanPendingRestart();
    for (std::size_t i = 0; i < c.files.size(); ++i) PlanFile(i + 1, c.files[i]);
    if (const std::optional<RoomProblem> room =
            PreflightRoom(c, session_.host.files(), session_.host.process())) {
      Say("room", 0, room->volume,
          std::to_string(room->needed) + " bytes needed, " + std::to_string(room->free) +
              " free: the run stops before any change",
          false);
      Note(Outcome::kFileNotWritten, session_.host.HostSpelling(room->firstDestination));
    }
    for (std::size_t i = 0; i < c.registries.size(); ++i) PlanValue(i + 1, c.registries[i]);
    PlanStamp();
    // The tool looks at all of the above before it asks the product to quit,
    // and only then finds a file that another program holds.
    if (Desktop* desktop = session_.host.desktop()) {
      LookOnlyDesktop lookOnly(*desktop);
      NoWaitClock noWait;
      NoRecord noRecord;
      const Outcome closed = ProductCloser(c, lookOnly, noWait, noRecord);
      Say("running", 0, "",
          closed == Outcome::kSuccess ? "no product window is open"
                                      : "a product window is open: close the product first, or "
                                        "the run ends with exit code 3 if it does not quit",
          closed == Outcome::kSuccess);
      Note(closed, "");
    } else {
      Say("running", 0, "", "not looked at on this system", true);
    }
    if (!held_.empty()) Note(Outcome::kFileNotWritten, held_);
    if (atRestart_) Note(Outcome::kRestartRequired, "");
    return Predict(predicted_, failed_);
  }

 private:
  // Keeps the first failure: the run stops there.
  void Note(Outcome value, const std::string& what) {
    if (value == Outcome::kSuccess || predicted_ != Outcome::kSuccess) return;
    predicted_ = value;
    failed_ = what;
  }

  // One line of the plan: "KIND[ NUMBER]  [NAME: ]TEXT"; `ok` when it does not
  // stop the run.
  void Say(const char* kind, std::size_t number, const std::string& name, const std::string& text,
           bool ok) {
    if (!json_) {
      Line(session_.out, std::string(kind) + (number ? " " + std::to_string(number) : ""),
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

  int Predict(Outcome value, const std::string& what) {
    const int code = LookupOutcome(value).exitCode;
    if (!json_) {
      Line(session_.out, "predicted",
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
                        .Document();
    return code;
  }

  std::string Why(Outcome value) const {
    const RunContext& c = patch_.context;
    switch (value) {
      case Outcome::kVersionMismatch:
        return "version " + Shown(c.productVersion.view()) + " is installed, the patch is for " +
               Shown(c.version.view());
      case Outcome::kOrsaInstalled:
        return "the patch is for the edition without ORSA, this PC has ORSA";
      case Outcome::kOrsaMissing:
        return "the patch is for the edition with ORSA, this PC has none";
      case Outcome::kAlreadyApplied:
        return "the installed level is not below the patch's level: already applied";
      default:
        return "the check fails";
    }
  }

  // What the tool's preflight looks at for a file, by the tool's own rule,
  // and whether another program holds an existing destination now.
  void PlanFile(std::size_t n, const FileEntry& entry) {
    Files& files = session_.host.files();
    const std::string destination = session_.host.HostSpelling(entry.destPath.str());
    const FileCheck check = PreflightFile(patch_.context, entry, files, session_.host.process());
    std::string problem = check.problem ? check.problem->why : "";
    if (check.problem) Note(Outcome::kFileNotWritten, destination);
    if (problem.empty() && check.exists) {
      if (const std::uint32_t code = files.probeExclusiveWrite(entry.destPath.c_str()).error()) {
        const bool held = code == error::kSharingViolation || code == error::kLockViolation;
        if (held && patch_.context.restartReplace) {
          Say("file", n, destination,
              "held by " + HolderNames(entry.destPath.c_str()) +
                  ": will be replaced when the PC restarts (exit code 3010)",
              true);
          atRestart_ = true;
          return;
        }
        problem = (held ? "held by " + HolderNames(entry.destPath.c_str()) + " ("
                        : std::string("it cannot be opened for writing (")) +
                  ErrorMeaning(code) + ")";
        if (held_.empty()) held_ = destination;
      }
    }
    const std::string verdict = problem.empty()
                                    ? (check.exists ? "will be replaced" : "will be created")
                                    : "cannot be written: " + problem;
    Say("file", n, destination, verdict, problem.empty());
  }

  // The programs the system names as holding `path`, or that it names none.
  std::string HolderNames(const char* path) {
    const Result<std::vector<FileHolder>> holders = session_.host.files().holdersOf(path);
    if (!holders || holders->empty()) return "a program the system does not name";
    std::string names;
    for (const FileHolder& holder : *holders) {
      if (!names.empty()) names += ", ";
      names += Shown(holder.image) + " (process " + std::to_string(holder.processId) +
               (holder.service.empty() ? "" : ", service " + Shown(holder.service)) + ")";
    }
    return names;
  }

  // A restart already scheduled to complete an earlier run: the tool changes
  // nothing until it has happened.
  void PlanPendingRestart() {
    NoRecord noRecord;
    NoWaitClock noWait;
    FileWork work{session_.host.files(), session_.host.process(), noWait, noRecord};
    const std::optional<RestartMove> pending = PendingRestartMove(patch_.context, work);
    if (!pending) return;
    Say("restart", 0, session_.host.HostSpelling(pending->to),
        "a restart of the PC is pending that completes an earlier run: nothing changes before it",
        false);
    Note(Outcome::kRestartRequired, "");
  }

  // What the tool's preflight looks at for a registry value.
  void PlanValue(std::size_t n, const RegistryEntry& entry) {
    const std::string name = Shown(ValueNameOf(entry));
    if (!QuotesValue(entry)) {
      Say("registry", n, name, "left as it is (mode " + Shown(entry.mode.view()) + ")", true);
      return;
    }
    Registry* registry = session_.host.registry();
    if (!registry) {
      Say("registry", n, name, "not looked at on this system", true);
      return;
    }
    const ValueCheck check = PreflightValue(entry, *registry);
    std::string verdict;
    if (check.problem)
      verdict = "cannot be quoted: " + check.problem->why;
    else if (check.quoting.text.empty())
      verdict = "empty: left as it is";
    else if (!check.quoting.changes())
      verdict = "already quoted";
    else
      verdict = "will be quoted";
    Say("registry", n, name, verdict, !check.problem);
    if (check.problem) Note(Outcome::kRegistryFailed, name);
  }

  // Whether the install information can take the new level.
  void PlanStamp() {
    RunContext& c = patch_.context;
    FixedText<260> failed;
    NoRecord noRecord;
    NoWaitClock noWait;
    FileWork work{session_.host.files(), session_.host.process(), noWait, noRecord};
    Outcome stamp = PreflightLevelStamp(c, work, failed);
    std::string why = "it is read-only or not a file";
    if (stamp == Outcome::kSuccess) {
      if (const std::uint32_t code =
              session_.host.files().probeExclusiveWrite(c.productIniPath.c_str()).error()) {
        stamp = Outcome::kFileNotWritten;
        why = std::string("it cannot be opened for writing (") + ErrorMeaning(code) + ")";
      }
    }
    const std::string key = c.moduleType != 0 ? "SPNO64" : "PTNO";
    Say("level", 0, patch_.productIni,
        stamp == Outcome::kSuccess
            ? key + " will be recorded"
            : "cannot be written, " + why + ": the run stops before any change",
        stamp == Outcome::kSuccess);
    Note(stamp, patch_.productIni);
  }

  Session& session_;
  PatchOnThisPc& patch_;
  const std::string folder_;
  const bool json_;
  std::vector<std::string> items_;  // with --json: the lines, as JSON objects
  Outcome predicted_ = Outcome::kSuccess;
  std::string failed_;
  std::string held_;        // the first destination another program holds
  bool atRestart_ = false;  // a held destination will be replaced at the next start
};

// Its own usage errors end as the tool's invalid command line does.
int PlanUsageCode() {
  return LookupOutcome(Outcome::kBadParameter).exitCode;
}

int RunPlan(const Arguments& args, Session& session) {
  if (const std::string missing = MissingWindowsDir(args); !missing.empty())
    return UsageError(session, "plan", missing, PlanUsageCode());
  const std::string& folder = args.positional[0];
  std::optional<PatchOnThisPc> patch =
      LoadPatchOnThisPc(session.host, folder, args.value(kWindowsDirOption.name));
  if (!patch) {
    session.err << folder << ": cannot be spelled in this system's code page\n";
    return LookupOutcome(Outcome::kSettingsUnusable).exitCode;
  }
  return Planner(session, *patch, folder, args.json()).Run();
}

}  // namespace

Command PlanCommand() {
  return {{"plan",
           {kWindowsDirOption, kJsonOption},
           1,
           1,
           "needs exactly one PATCHDIR",
           R"help(usage: kvrPack plan [--windows-dir DIR] [--json] PATCHDIR

A dry run on this PC: what the tool would find and do, by the tool's own
rules and in the order the run meets them (its checks; every file's source,
folder and destination, read-only, hidden and system files included; room on
each volume; every registry value; the install information; the product's
windows; files another program holds open, and who holds them). A patch that
allows finishing at the next restart (RESTART_REPLACE=1) predicts 3010 where
a held file would be scheduled for it, or a restart is already pending. It
changes nothing; its exit
code is the one the tool's silent run would give now (13 for its own
command-line errors). --json writes one document on stdout instead:
{"folder", "exitCode", "meaning", "stopsAt", "items": [{"item", "number",
"name", "ok", "text"}]}.

example:
  kvrPack plan \server\patches\patch3
)help"},
          RunPlan,
          PlanUsageCode()};
}

}  // namespace kvr::pack
