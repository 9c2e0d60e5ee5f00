// plan: a dry run of the patch on this PC. The tool's own loader and
// applicability check, its own product-window lookup (with nothing asked to
// quit), and for every file and registry value what the tool needs to find
// before it writes, looked at without writing anything. The exit code is the
// one a silent run of the tool would end with now.
#include <iomanip>

#include "Commands.h"
#include "NoWaitClock.h"
#include "OutcomeReport.h"
#include "PatchOnThisPc.h"
#include "RecordLine.h"
#include "ShownValue.h"
#include "settings/TextRules.h"
#include "steps/ApplicabilityCheck.h"
#include "steps/ProductCloser.h"
#include "steps/RegistryQuoter.h"

namespace kvr::pack {
namespace {

constexpr std::uint32_t kAttributeDirectory = 0x10;
// The tool queries a value with 1024 bytes and writes at most 1023 and the
// terminator.
constexpr std::size_t kRegistryQueryBytes = 1024;
constexpr std::size_t kQuotedLimit = 1023;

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
  Planner(Session& session, PatchOnThisPc& patch) : session_(session), patch_(patch) {}

  int Run() {
    RunContext& c = patch_.context;
    std::ostream& out = session_.out;
    if (patch_.loaded == outcome::kNotInstalled) {
      Line(out, "product", "not installed (" + patch_.productIni + " is missing)");
      return Predict(patch_.loaded, "");
    }
    if (patch_.loaded != outcome::kSuccess) {
      Line(out, "settings",
           "the tool cannot load " + patch_.patchIni + " or " + patch_.productIni +
               " (kvrPack check names the problem)");
      return Predict(patch_.loaded, "");
    }
    Line(out, "patch",
         Shown(c.moduleName.view()) + ": " +
             (c.moduleType == 1 ? "service pack " : "patch level ") +
             std::to_string(c.moduleType == 1 ? c.spNo : c.ptNo) + " for version " +
             Shown(c.version.view()));
    Line(out, "product",
         Shown(c.productName.view()) + " " + Shown(c.productVersion.view()) + ", platform " +
             Shown(c.platform.view()) + ", service pack " + std::to_string(c.productSpNo) +
             ", patch level " + std::to_string(c.productPtNo) + " (" + patch_.productIni + ")");
    if (session_.host.ToolRunning()) {
      Line(out, "kvrPatch", "another copy is running now");
      Note(outcome::kAlreadyRunning, "");
    }
    const Outcome fits = ApplicabilityCheck(c);
    Line(out, "checks", fits == outcome::kSuccess ? "version, edition and level fit" : Why(fits));
    Note(fits, "");
    if (Desktop* desktop = session_.host.desktop()) {
      LookOnlyDesktop lookOnly(*desktop);
      NoWaitClock noWait;
      NoRecord noRecord;
      const Outcome closed = ProductCloser(c, lookOnly, noWait, noRecord);
      Line(out, "running",
           closed == outcome::kSuccess ? "no product window is open"
                                       : "a product window is open: close the product first, or "
                                         "the run ends with exit code 3 if it does not quit");
      Note(closed, "");
    } else {
      Line(out, "running", "not looked at on this system");
    }
    for (std::size_t i = 0; i < c.files.size(); ++i) PlanFile(i + 1, c.files[i]);
    for (std::size_t i = 0; i < c.registries.size(); ++i) PlanValue(i + 1, c.registries[i]);
    return Predict(predicted_, failed_);
  }

 private:
  // Keeps the first failure: the run stops there.
  void Note(Outcome value, const std::string& what) {
    if (value == outcome::kSuccess || predicted_ != outcome::kSuccess) return;
    predicted_ = value;
    failed_ = what;
  }

  int Predict(Outcome value, const std::string& what) {
    const int code = LookupOutcome(value).exitCode;
    Line(session_.out, "predicted",
         "exit code " + std::to_string(code) + ": " + ExitCodeMeaning(code) +
             (what.empty() ? "" : " (" + what + ")"));
    return code;
  }

  std::string Why(Outcome value) const {
    const RunContext& c = patch_.context;
    switch (value) {
      case outcome::kVersionMismatch:
        return "version " + Shown(c.productVersion.view()) + " is installed, the patch is for " +
               Shown(c.version.view());
      case outcome::kOrsaInstalled:
        return "the patch is for the edition without ORSA, this PC has ORSA";
      case outcome::kOrsaMissing:
        return "the patch is for the edition with ORSA, this PC has none";
      case outcome::kAlreadyApplied:
        return "the installed level is not below the patch's level: already applied";
      default:
        return "the check fails";
    }
  }

  // What the tool's file step needs, looked at in its order: the mode, the
  // source under SET\<platform>\, the destination's folder, and a destination
  // that is not a folder, not read-only and not held open by another program.
  void PlanFile(std::size_t n, const FileEntry& entry) {
    Files& files = session_.host.files();
    const RunContext& c = patch_.context;
    const std::string destination = session_.host.HostSpelling(entry.destPath.str());
    const std::string relative = "SET\\" + c.platform.str() + "\\" + entry.sourceName.str();
    const std::string source = c.toolDir.str() + "\\" + relative;
    std::string folder = entry.destPath.str();
    folder = folder.substr(0, folder.find_last_of('\\'));
    const auto destinationAttributes = files.attributes(entry.destPath.c_str());
    const auto folderAttributes = files.attributes(folder.c_str());
    std::string problem;
    if (entry.mode != "0" && entry.mode != "1")
      problem = "mode '" + Shown(entry.mode.view()) + "' writes nothing";
    else if (source.size() > 259)
      problem = "the source's path " + relative + " exceeds 259 characters";
    else if (!files.openRead(source.c_str()))
      problem = "the source " + relative + " is missing or cannot be read";
    else if (!folderAttributes || !(*folderAttributes & kAttributeDirectory))
      problem = "its folder is missing";
    else if (destinationAttributes && (*destinationAttributes & kAttributeDirectory))
      problem = "it is a folder";
    else if (destinationAttributes && (*destinationAttributes & kAttributeReadOnly))
      problem = "it is read-only";
    else if (destinationAttributes && !files.openRead(entry.destPath.c_str()))
      problem = "another program holds it open";
    const std::string verdict =
        problem.empty() ? (destinationAttributes ? "will be replaced" : "will be created")
                        : "cannot be written: " + problem;
    Line(session_.out, "file " + std::to_string(n), destination + ": " + verdict);
    if (!problem.empty()) Note(outcome::kFileNotWritten, destination);
  }

  // What the tool's registry step needs: the key, a text value it can query,
  // and room for the quotes.
  void PlanValue(std::size_t n, const RegistryEntry& entry) {
    const std::string name = Shown(entry.hive.view()) + "\\" + Shown(entry.keyPath.view()) + "\\" +
                             Shown(entry.valueName.view());
    const std::string label = "registry " + std::to_string(n);
    if (ParseSettingsNumber(entry.mode.view()) != 0) {
      Line(session_.out, label, name + ": left as it is (mode " + Shown(entry.mode.view()) + ")");
      return;
    }
    Registry* registry = session_.host.registry();
    if (!registry) {
      Line(session_.out, label, name + ": not looked at on this system");
      return;
    }
    std::string problem, verdict;
    const std::optional<RootKey> root = RootKeyNamed(entry.hive.view());
    const std::unique_ptr<RegistryKey> key =
        root ? registry->open(*root, entry.keyPath.c_str()) : nullptr;
    const std::optional<RegistryValue> value =
        key ? key->query(entry.valueName.c_str(), kRegistryQueryBytes) : std::nullopt;
    if (!root)
      problem = "the hive is not one the tool knows";
    else if (!key)
      problem = "the key is missing or cannot be opened for writing";
    else if (!value)
      problem = "the value is missing or longer than 1024 bytes";
    else if (value->type != kRegSz && value->type != kRegExpandSz)
      problem = "the value is not text";
    if (problem.empty()) {
      const std::string data(value->data.begin(), value->data.end());
      const std::string text = data.substr(0, data.find('\0'));
      const bool front = !text.empty() && text.front() != '"';
      const bool back = !text.empty() && text.back() != '"';
      if (text.empty())
        verdict = "empty: left as it is";
      else if (!front && !back)
        verdict = "already quoted";
      else if (text.size() + front + back > kQuotedLimit)
        problem = "the value is too long to quote";
      else
        verdict = "will be quoted";
    }
    Line(session_.out, label,
         name + ": " + (problem.empty() ? verdict : "cannot be quoted: " + problem));
    if (!problem.empty()) Note(outcome::kRegistryFailed, name);
  }

  Session& session_;
  PatchOnThisPc& patch_;
  Outcome predicted_ = outcome::kSuccess;
  std::string failed_;
};

}  // namespace

int RunPlan(const CommandArgs& args, Session& session) {
  const std::optional<PcArguments> parsed = ParsePcArguments("plan", args, session);
  // Its own usage errors end as the tool's invalid command line does.
  if (!parsed) return LookupOutcome(outcome::kBadParameter).exitCode;
  std::optional<PatchOnThisPc> patch =
      LoadPatchOnThisPc(session.host, parsed->folder, parsed->windowsDir);
  if (!patch) {
    session.err << parsed->folder << ": cannot be spelled in this system's code page\n";
    return LookupOutcome(outcome::kSettingsUnusable).exitCode;
  }
  return Planner(session, *patch).Run();
}

}  // namespace kvr::pack
