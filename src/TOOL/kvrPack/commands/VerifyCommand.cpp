// verify: after deployment, how much of the patch is on this PC: each file
// compared byte for byte with its source (a shifted source with the shift
// undone), each registry value the patch quotes, and the level recorded.
// When the folder has a source manifest, each installed file is also compared
// with the hash the manifest lists (shift undone), so a file installed from a
// source damaged on the way is not taken for the patch's. Exit code 0 only
// when all of it is there, so a partial application after a failed run is
// never taken for an applied patch. With --revert: whether the patch can be
// taken back now, from the plan /Revert makes (its checks, the kept copy and
// every kept file's bytes against the digest its manifest lists).
#include <iomanip>

#include "OutcomeReport.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "cli/PatchOnThisPc.h"
#include "files/FileBytes.h"
#include "output/JsonText.h"
#include "output/Progress.h"
#include "output/ShownValue.h"
#include "patch/PatchCheck.h"
#include "patch/PatchFolder.h"
#include "patch/PatchManifest.h"
#include "patch/ServicePack.h"
#include "plan/Plan.h"
#include "plan/RevertPlan.h"
#include "settings/SourceManifest.h"
#include "steps/KeptCopy.h"

namespace kvr::pack {
namespace {

// An installed file's bytes against the digest a manifest lists.
enum class Listed { kNotCompared, kAsListed, kNotAsListed, kNotListed };

// As the JSON document spells it ("" when not compared).
const char* SpellingOf(Listed listed) {
  switch (listed) {
    case Listed::kNotCompared:
      return "";
    case Listed::kAsListed:
      return "as listed";
    case Listed::kNotAsListed:
      return "not as listed";
    case Listed::kNotListed:
      return "not listed";
  }
  return "";
}

// What verify found, for people or as one JSON document.
class Report {
 public:
  // `revert`: the document of verify --revert, which also has "kept".
  Report(Session& session, const std::string& folder, bool json, bool revert)
      : session_(session), folder_(folder), json_(json), revert_(revert) {}

  // `manifest`: the installed bytes against what `list` (what lists the
  // digests) lists.
  void File(std::size_t number, const std::string& destination, const std::string& state,
            Listed manifest, const std::string& list = "the manifest") {
    const std::string note = manifest == Listed::kNotCompared ? ""
                             : manifest == Listed::kNotListed ? ", not in " + list
                             : manifest == Listed::kAsListed
                                 ? ", SHA-256 as " + list + " lists"
                                 : ", SHA-256 not as " + list + " lists";
    if (!json_)
      LabelledLine(session_.out, "file " + std::to_string(number),
                   destination + ": " + state + note);
    files_.push_back(JsonObject()
                         .Number("number", static_cast<std::int64_t>(number))
                         .Text("destination", destination)
                         .Text("state", state)
                         .Text("manifest", SpellingOf(manifest))
                         .Inline());
  }
  void Value(std::size_t number, const std::string& name, const std::string& state) {
    if (!json_)
      LabelledLine(session_.out, "registry " + std::to_string(number), name + ": " + state);
    values_.push_back(JsonObject()
                          .Number("number", static_cast<std::int64_t>(number))
                          .Text("name", name)
                          .Text("state", state)
                          .Inline());
  }
  void Text(const std::string& label, const std::string& text) {
    if (!json_) LabelledLine(session_.out, label, text);
  }
  void Level(JsonObject level) { level_ = level.Inline(); }
  void Kept(JsonObject kept) { kept_ = kept.Inline(); }

  // The verdict line, or the whole document; returns `code`.
  int Verdict(const std::string& verdict, const std::string& text, int code) {
    if (!json_) {
      if (!text.empty()) LabelledLine(session_.out, "verdict", text);
      return code;
    }
    JsonObject document;
    document.Text("folder", folder_).Text("verdict", verdict).Bool("ok", code == exit_code::kDone);
    if (revert_) document.Json("kept", kept_);
    session_.out << document.Json("files", JsonArray(files_))
                        .Json("registry", JsonArray(values_))
                        .Json("level", level_)
                        .Document();
    return code;
  }

 private:
  Session& session_;
  const std::string folder_;
  const bool json_;
  const bool revert_;
  std::vector<std::string> files_, values_;
  std::string level_ = "null";
  std::string kept_ = "null";
};

// Whether the patch can be taken back now: this patch's level installed, a
// whole kept copy for it, every kept file there with the size and digest its
// manifest lists. 0 when it can, else 1 with what is wrong.
int VerifyRevert(const RunContext& c, Session& session, Report& report) {
  HostPlatform& host = session.host;
  const RevertPlan revert = MakeRevertPlan(
      c, {host.files(), host.process(), host.registry(), &host.hashing()}, PlanLook::kEverything);
  const Plan& plan = revert.plan;
  const KeptCopy& kept = revert.kept.kept;
  const std::string list = kKeptManifestName;
  const std::string folder = host.HostSpelling(kept.folder);
  const char* state = revert.kept.state == KeptState::kAbsent     ? "absent"
                      : revert.kept.state == KeptState::kUnusable ? "unusable"
                                                                  : "present";
  report.Text(
      "kept",
      folder + ": " +
          (revert.kept.state == KeptState::kPresent  ? std::string("a manifest for this patch")
           : revert.kept.state == KeptState::kAbsent ? std::string("nothing kept (no ") + list + ")"
                                                     : "unusable: " + revert.kept.problem));
  report.Kept(JsonObject()
                  .Text("folder", folder)
                  .Text("state", state)
                  .Text("problem", revert.kept.problem));

  const auto numberOf = [&](const FileEntry* entry) {
    return static_cast<std::size_t>(entry - c.files.data()) + 1;
  };
  // The first kept file not as listed, told in the verdict.
  std::optional<std::string> damaged;
  for (const FileOperation& file : plan.files) {
    const std::string keptFile = file.source ? host.HostSpelling(file.source->str()) : "";
    const bool there = file.source && host.files().attributes(file.source->c_str());
    if (there && file.damaged && !damaged)
      damaged =
          "the kept file " + keptFile + " is not the one " + list + " lists: " + *file.damaged;
    report.File(numberOf(file.entry), host.HostSpelling(file.entry->destPath.str()),
                there ? "kept as " + keptFile : "kept file missing: " + keptFile,
                !there         ? Listed::kNotCompared
                : file.damaged ? Listed::kNotAsListed
                               : Listed::kAsListed,
                list);
  }
  for (const RemovalOperation& removal : revert.removals)
    report.File(numberOf(removal.entry), host.HostSpelling(removal.entry->destPath.str()),
                "made by the patch: the way back removes it", Listed::kNotCompared);
  for (const RestoreOperation& restore : revert.restores)
    report.Value(restore.kept->entry + 1, ShownName(restore.name),
                 "kept, type " + std::to_string(restore.kept->type) + ", " +
                     std::to_string(restore.kept->data.size()) + " bytes");

  const bool servicePack = c.kind() != ModuleKind::kPatch;
  const std::int32_t installed = InstalledLevelOf(c);
  const std::int32_t patchLevel = StampLevelOf(c);
  const bool keptWhole = !revert.keptProblem && !damaged;
  const std::string levelWord = servicePack ? "service pack " : "patch level ";
  report.Text("level", "installed " + levelWord + std::to_string(installed) + ", the patch's " +
                           std::to_string(patchLevel) +
                           (keptWhole ? ", the level before " + std::to_string(plan.stamp.level)
                                      : std::string()));
  JsonObject level;
  level.Text("kind", servicePack ? "service pack" : "patch level")
      .Number("installed", installed)
      .Number("patch", patchLevel)
      .Bool("thisPatchs", plan.checks == Outcome::kSuccess);
  if (keptWhole)
    level.Number("before", plan.stamp.level);
  else
    level.Json("before", "null");
  report.Level(level);

  // The way back's own order: its checks, then the kept copy.
  if (plan.checks == Outcome::kNotAtThisLevel)
    return report.Verdict("not at this level",
                          "cannot be taken back: the installed " + levelWord +
                              std::to_string(installed) + " is not this patch's " +
                              std::to_string(patchLevel) +
                              " (not applied, or a later one is: take that one back first)",
                          exit_code::kProblems);
  if (plan.checks != Outcome::kSuccess)
    return report.Verdict(
        "does not fit", std::string("cannot be taken back: ") + LookupOutcome(plan.checks).meaning,
        exit_code::kProblems);
  if (revert.keptProblem)
    return report.Verdict(
        revert.kept.state == KeptState::kPresent ? "kept copy damaged" : "nothing kept",
        "cannot be taken back: " + KeptProblemShown(host, revert), exit_code::kProblems);
  if (damaged)
    return report.Verdict("kept copy damaged", "cannot be taken back: " + *damaged,
                          exit_code::kProblems);
  return report.Verdict(
      "can be taken back",
      "can be taken back: every kept file is there with the digest " + list + " lists",
      exit_code::kDone);
}

// Each file of the patch against the source as the tool writes it and,
// with a usable manifest, against the digest it lists; how many are in place.
std::size_t VerifyFiles(const RunContext& c, const Plan& plan, Session& session, Report& report) {
  HostPlatform& host = session.host;
  const bool compared = plan.manifest.state == ManifestState::kPresent;
  std::size_t filesInPlace = 0;
  Progress progress(session.err, session.showProgress, "kvrPack verify", plan.files.size());
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const FileOperation& file = plan.files[i];
    const std::string destination = host.HostSpelling(file.entry->destPath.str());
    // A mode the tool does not know never installs anything: nothing to
    // compare the destination with.
    if (!file.mode) {
      report.File(i + 1, destination, "cannot be compared: its mode is not 0 or 1",
                  Listed::kNotCompared);
      progress.Step();
      continue;
    }
    const FileMode mode = *file.mode;
    const std::string source = c.toolDir.str() + "\\" + file.relativeSource;
    const std::filesystem::path destinationPath = host.HostPathOf(file.entry->destPath.str());
    // The destination against the source as the tool writes it.
    const Match match = CompareFiles(host.HostPathOf(source), destinationPath, mode);
    const char* verdict = match == Match::kSame        ? "in place"
                          : match == Match::kDifferent ? "differs from the patch's file"
                          : match == Match::kNoSecond  ? "missing"
                                                       : "cannot be compared: no source";
    // The installed bytes against the manifest's hash of the stored source.
    Listed listed = Listed::kNotCompared;
    bool asListed = true;
    if (compared && match != Match::kNoSecond) {
      const std::optional<FileDigest> digest =
          file.listed ? DigestOfFile(host, destinationPath, mode) : std::nullopt;
      asListed = digest && digest->size == file.listed->size && digest->hash == file.listed->hash;
      listed = !file.listed ? Listed::kNotListed
               : asListed   ? Listed::kAsListed
                            : Listed::kNotAsListed;
    }
    filesInPlace += match == Match::kSame && asListed;
    report.File(i + 1, destination, verdict, listed);
    progress.Step();
  }
  return filesInPlace;
}

// Which of the patch's files, values and level are in place: the verdict.
int VerifyPatch(const RunContext& c, Session& session, Report& report) {
  // The tool's own plan for this patch: its files with their sources, modes
  // and manifest lines, its values looked at by the tool's rule.
  HostPlatform& host = session.host;
  const Plan plan = MakePlan(c, {host.files(), host.process(), host.registry(), &host.hashing()},
                             PlanLook::kBeforeChanges);
  if (plan.manifest.state == ManifestState::kUnusable)
    report.Text("manifest", std::string(kSourceManifestName) + ": " + plan.manifest.described() +
                                " (files not compared with it)");

  const std::size_t filesInPlace = VerifyFiles(c, plan, session, report);

  std::size_t quoted = 0, toQuote = 0;
  for (std::size_t i = 0; i < plan.values.size(); ++i) {
    const ValueOperation& value = plan.values[i];
    if (!value.handled) continue;  // left as it is
    ++toQuote;
    const std::string name = ShownName(value.name);
    if (!value.looked) {
      report.Value(i + 1, name, "cannot be looked at on this system");
      continue;
    }
    // What the tool leaves as it is counts as done: an empty text, or one
    // quoted at both ends.
    const bool done = !value.refusal && !value.quoting.changes();
    quoted += done;
    report.Value(i + 1, name, done ? "quoted" : value.found ? "not quoted" : "missing");
  }

  const bool servicePack = c.kind() != ModuleKind::kPatch;
  const std::int32_t installed = InstalledLevelOf(c);
  const std::int32_t brought = StampLevelOf(c);
  const bool recorded = installed >= brought;
  const std::string levelWord = servicePack ? "service pack " : "patch level ";
  report.Text("level", "installed " + levelWord + std::to_string(installed) +
                           ", the patch brings " + std::to_string(brought) +
                           (recorded ? ": recorded" : ": not recorded"));
  if (!servicePack)
    report.Text("service pack", "installed " + std::to_string(c.productSpNo) +
                                    ", the patch belongs to " + std::to_string(c.spNo));
  report.Level(JsonObject()
                   .Text("kind", servicePack ? "service pack" : "patch level")
                   .Number("installed", installed)
                   .Number("brings", brought)
                   .Bool("recorded", recorded)
                   .Number("installedServicePack", c.productSpNo)
                   .Number("servicePack", c.spNo));

  report.Text("files",
              std::to_string(filesInPlace) + " of " + std::to_string(c.files.size()) + " in place");
  report.Text("registry",
              std::to_string(quoted) + " of " + std::to_string(toQuote) + " values quoted");
  const AppliedVerdict verdict = VerdictOf(c, {filesInPlace, c.files.size(), quoted, toQuote});
  return report.Verdict(verdict.verdict, verdict.text,
                        verdict.ok ? exit_code::kDone : exit_code::kProblems);
}

int RunVerify(const Arguments& args, Session& session) {
  int exit = 0;
  std::optional<PatchOnThisPc> patch =
      OpenPatchOnThisPc(args, session, "verify",
                        {exit_code::kUsage, exit_code::kFileError, exit_code::kFileError}, exit);
  if (!patch) return exit;
  const std::string& folder = args.positional[0];
  const bool revert = args.flag(kRevertOption.name);
  Report report(session, folder, args.json(), revert);
  if (patch->loaded == Outcome::kNotInstalled) {
    if (!args.json())
      session.err << patch->productIni << ": not installed (no install information)\n";
    return report.Verdict("not installed", "", exit_code::kNotInstalled);
  }
  if (patch->loaded != Outcome::kSuccess) {
    // A patch check accepts may still not load on this PC: its install
    // information, or a destination too long under this PC's install directory.
    const bool patchFaulty =
        ReportProblems(session.err, patch->patchIni,
                       ErrorsOnly(CheckPatchFolder(session.host, folder, {}), false));
    // The install information is named only when the loader got that far.
    session.err << patch->patchIni << ": the tool cannot load it"
                << (patch->productIni.empty() ? "" : " with " + patch->productIni)
                << (patchFaulty ? " (the problems of the patch are listed above)\n"
                                : ": the patch itself has no problem, so this PC's install "
                                  "information does not fit it (kvrPack level shows it; a "
                                  "destination may be too long under its install directory)\n");
    return report.Verdict("does not load", "", exit_code::kProblems);
  }
  const RunContext& c = patch->context;
  if (revert) return VerifyRevert(c, session, report);

  return VerifyPatch(c, session, report);
}

}  // namespace

Command VerifyCommand() {
  return {{"verify",
           {kWindowsDirOption, kJsonOption, kRevertOption},
           1,
           1,
           "needs exactly one PATCHDIR",
           R"help(usage: kvrPack verify [--windows-dir DIR] [--json] [--revert] PATCHDIR

Which of the patch's files, registry values and level are in place on this
PC. Exit code 0 when all are, or when a later level or service pack is
installed; 1 when not all are (a patch of a later service pack than this
PC's needs that service pack first; a level recorded without its files is
answered 12 by a run, so running it again does nothing); 4 when the product
is not installed. --json writes one document on
stdout instead: {"folder", "verdict", "ok", "files": [{"number",
"destination", "state", "manifest"}], "registry": [{"number", "name",
"state"}], "level": {"kind", "installed", "brings", "recorded",
"installedServicePack", "servicePack"}}.

--revert: whether the patch can be taken back now (kvrPatch.exe /Revert):
its level installed and a whole kept copy for it, every kept file there
with the size and SHA-256 its kept.txt lists; exit code 0 when it can, 1
(with what is wrong) when not, 4 when the product is not installed. Its
document also has "kept": {"folder", "state", "problem"}, and its "level"
is {"kind", "installed", "patch", "thisPatchs", "before"}.

example:
  kvrPack verify \server\patches\patch3
  kvrPack verify --revert \server\patches\patch3
)help"},
          RunVerify};
}

}  // namespace kvr::pack
