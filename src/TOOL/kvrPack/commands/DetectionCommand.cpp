// detection: the detection script a deployment system runs to learn whether a
// PC already has the patch. It calls `kvrPack level` at the fixed path
// administrators put kvrPack.exe at, with the patch's own version, target
// kind, service pack and level read by the tool's loader, so the rule cannot
// drift from the patch it belongs to, nor detect or require the patch where
// the tool would refuse it. With --uninstall it prints the other side of a
// patch built revertible: the command that takes it back and the return codes
// the system is given for the tool.
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/Outcome.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/FileBytes.h"
#include "patch/PatchFolder.h"
#include "settings/PatchDescription.h"
#include "settings/ProductInfo.h"
#include "settings/RunContext.h"

namespace kvr::pack {
namespace {

// Where the scripts find kvrPack.exe: spelled out, as a 32-bit script host
// would read $env:ProgramFiles as the x86 folder.
constexpr char kKvrPackPath[] = R"(C:\Program Files\kvrPack\kvrPack.exe)";

// Every script stops at an error of its own: a kvrPack.exe that is not there
// ends it with exit code 1 and the reason, instead of letting it end with 0
// and no output, which reads as an answer ("not detected", "not required").
constexpr char kStopOnError[] = "$ErrorActionPreference = 'Stop'\n";

// Where the system reads a failed kvrPack.exe's exit code and empty output
// as an answer, the script fails instead on any exit code but `answers`.
// The patch's version as one argument of a PowerShell command line (and of
// Windows' own, for the recipes that run the rule without PowerShell): bare
// when it is letters, digits, '.', '_' and '-' only, else in single quotes;
// nullopt when it is empty or holds a character either would pass otherwise
// than written (a quote, a backslash, anything not printable ASCII).
std::optional<std::string> VersionArgument(std::string_view version) {
  if (version.empty()) return std::nullopt;
  bool bare = true;
  for (const char c : version) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '\'') return std::nullopt;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      bare = false;
  }
  return bare ? std::string(version) : "'" + std::string(version) + "'";
}

// The return codes of the tool as each system takes them. A system keeps one
// list for the application (Intune per app, ConfigMgr per deployment type),
// so it holds the exit codes of kvrPatch.exe /Silent and /Revert /Silent.
struct ReturnCode {
  int code;
  const char* intune;
  const char* configMgr;
};
constexpr char kIntuneFailed[] = "Failed", kConfigMgrFailed[] = "Failure (no reboot)";
constexpr ReturnCode kReturnCodes[] = {
    {0, "Success", "Success (no reboot)"},
    {12, "Success", "Success (no reboot)"},  // already applied: nothing to do
    {3, "Retry", "Fast Retry"},              // the product did not quit
    {9, "Retry", "Fast Retry"},              // another copy runs
    {1, kIntuneFailed, kConfigMgrFailed},
    {2, kIntuneFailed, kConfigMgrFailed},
    {4, kIntuneFailed, kConfigMgrFailed},
    {5, kIntuneFailed, kConfigMgrFailed},
    {6, kIntuneFailed, kConfigMgrFailed},
    {10, kIntuneFailed, kConfigMgrFailed},
    {13, kIntuneFailed, kConfigMgrFailed},
    // /Revert: not this patch's level, nothing whole kept; no retry mends either.
    {14, kIntuneFailed, kConfigMgrFailed},
    {15, kIntuneFailed, kConfigMgrFailed},
    {99, kIntuneFailed, kConfigMgrFailed},
    {350, "Retry", "Fast Retry"},  // a restart is pending: nothing changed
    {3010, "Soft reboot", "Soft Reboot"},
};

// The one command line that takes a patch back without a box.
constexpr char kUninstallCommand[] = "kvrPatch.exe /Revert /Silent";

std::string FailUnless(const std::string& answers) {
  const std::string test = answers.find(',') == std::string::npos
                               ? "$LASTEXITCODE -ne " + answers
                               : "$LASTEXITCODE -notin " + answers;
  return "if (" + test + ") { throw \"kvrPack.exe failed with exit code $LASTEXITCODE\" }\n";
}

int RunDetection(const Arguments& args, Session& session) {
  const bool intune = args.flag("--intune");
  if (intune == args.flag("--configmgr"))
    return UsageError(session, "detection", "needs one of --intune and --configmgr");
  const bool uninstall = args.flag("--uninstall");
  if (uninstall && args.flag("--requirement"))
    return UsageError(session, "detection", "takes one of --requirement and --uninstall");
  const std::string& folder = args.positional[0];
  if (const std::string why = WhyPatchFolderUnreadable(session.host, folder); !why.empty()) {
    session.err << why << '\n';
    return exit_code::kFileError;
  }
  const std::optional<std::string> seamFolder = session.host.SeamPath(folder);
  if (!seamFolder) {
    session.err << folder << ": cannot be spelled in this system's code page\n";
    return exit_code::kFileError;
  }

  // The patch's levels as the tool reads them from kvrIni.ini.
  session.host.SetModulePath(*seamFolder + "\\kvrPatch.exe");
  RunContext c;
  const Outcome loaded = CatchAtEdge([&]() -> Outcome {
    LoadPatchDescription(c, session.host.process(), session.host.files(), session.host.profile());
    return Outcome::kSuccess;
  });
  const std::string ini = session.host.HostSpelling(*seamFolder + "\\kvrIni.ini");
  std::string problem;
  if (loaded != Outcome::kSuccess)
    problem = "the tool cannot load it (kvrPack check names the problem)";
  else if (!InstallInfoNameOf(c.TargetKind()))
    problem = "[INSTALL] TARGET: not 0, 1, 2 or 3, so no install information to detect by";
  else if (c.kind() == ModuleKind::kOther)
    problem = "[INSTALL] MODULE_TYPE: neither 0 (a patch) nor 1 (a service pack)";
  else if (c.kind() == ModuleKind::kServicePack ? c.spNo < 1 : c.ptNo < 1)
    problem = c.kind() == ModuleKind::kServicePack
                  ? "[INSTALL] SPNO64: a service pack brings 1 or more"
                  : "[INSTALL] PTNO: a patch brings level 1 or more";
  else if (!VersionArgument(c.version.view()))
    problem =
        "[INSTALL] VERSION: empty, or holds a quote, a backslash or a character that is not "
        "printable ASCII, which a script cannot pass to kvrPack.exe as the tool compares it";
  else if (uninstall && !c.revertible)
    problem =
        "[INSTALL] REVERTIBLE: not 1, so the tool keeps nothing when it applies the patch and "
        "kvrPatch.exe /Revert answers 15 on every PC (build the patch with --revertible)";
  if (!problem.empty()) {
    session.err << ini << ": " << problem << '\n';
    return exit_code::kProblems;
  }

  const std::string servicePack = std::to_string(c.spNo);
  const std::string version = *VersionArgument(c.version.view());
  const std::string patch =
      std::string("level --target ") + c.TargetKind() + " --product-version " + version;
  const std::string what =
      c.kind() == ModuleKind::kServicePack
          ? "service pack " + servicePack
          : "patch level " + std::to_string(c.ptNo) + " of service pack " + servicePack;
  const std::string rule =
      patch + " --service-pack " + servicePack +
      (c.kind() == ModuleKind::kServicePack ? "" : " --patch " + std::to_string(c.ptNo));
  std::ostream& out = session.out;
  if (uninstall) {
    out << "# " << (intune ? "Intune" : "ConfigMgr") << " uninstall of " << what << " (version "
        << c.version.view() << ", target kind " << c.TargetKind() << ")\n"
        << (intune ? "uninstall command: " : "uninstall program: ") << kUninstallCommand << '\n'
        << "return codes (the same list as the install's; 14 and 15 come from /Revert only):\n";
    for (const ReturnCode& row : kReturnCodes)
      out << row.code << ' ' << (intune ? row.intune : row.configMgr) << '\n';
    return exit_code::kDone;
  }
  if (args.flag("--requirement")) {
    // A patch is offered only to PCs of its version and edition at its
    // service pack; a service pack to any PC of its version and edition.
    const std::string requirement =
        patch + (c.kind() == ModuleKind::kServicePack ? "" : " --service-pack " + servicePack) +
        " --requirement";
    const std::string where = c.kind() == ModuleKind::kServicePack
                                  ? ""
                                  : " (only to PCs at service pack " + servicePack + ")";
    out << "# " << (intune ? "Intune" : "ConfigMgr") << " requirement of " << what << " (version "
        << c.version.view() << ", target kind " << c.TargetKind() << ")" << where << ": "
        << (intune ? "output data type String, operator Equals, value True"
                   : "a global condition of data type String; requirement: Equals True")
        << '\n';
    out << kStopOnError << "& \"" << kKvrPackPath << "\" " << requirement << '\n';
    // Intune compares the output only: a failure must not pass for "False".
    if (intune) out << FailUnless("0");
    out << "exit $LASTEXITCODE\n";
    return exit_code::kDone;
  }
  if (intune) {
    out << "# Intune detection of " << what << " (version " << c.version.view() << ", target kind "
        << c.TargetKind() << "): detected when it exits 0 and prints a line\n"
        << kStopOnError << "& \"" << kKvrPackPath << "\" " << rule << '\n'
        << FailUnless("0, 1, 4");  // detected, below the level, not installed
  } else {
    out << "# ConfigMgr detection of " << what << " (version " << c.version.view()
        << ", target kind " << c.TargetKind()
        << "): installed when it prints a line, not installed when it prints nothing\n"
        << kStopOnError << "& \"" << kKvrPackPath << "\" " << rule << " --zero-when-absent\n";
  }
  out << "exit $LASTEXITCODE\n";
  return exit_code::kDone;
}

}  // namespace

Command DetectionCommand() {
  return {
      {"detection",
       {{"--intune"}, {"--configmgr"}, {"--requirement"}, {"--uninstall"}},
       1,
       1,
       "needs exactly one PATCHDIR",
       R"help(usage: kvrPack detection --intune|--configmgr [--requirement | --uninstall] PATCHDIR

The detection script of the patch in PATCHDIR for Intune or ConfigMgr, on
stdout: a PowerShell script that runs kvrPack level, at
C:\Program Files\kvrPack\kvrPack.exe, with the patch's target kind, version
(VERSION), service pack (SPNO64) and level (PTNO; a service pack only by its
SPNO64). Detected at that level or later, and at any later service pack, on
a product of the patch's version and edition only: where the tool would
refuse the patch (exit code 1 or 10) it is never detected. Intune: exit code
0 with a line on stdout means detected. ConfigMgr: a line on stdout means
installed, nothing at all not installed, anything else a failed detection.
--requirement prints the requirement script instead: it writes True where
the patch may be offered (a product of its version and edition; a patch: at
its own service pack), else False; the rule compares that output with True
(Intune: a script requirement of output data type String; ConfigMgr: a
script global condition of data type String). Where kvrPack.exe is missing
or fails, every script fails (exit code 1 or kvrPack's own, the reason on
stderr) rather than give an answer. A VERSION that is empty, or holds a
quote, a backslash or a character that is not printable ASCII, is refused
(exit code 1): no script passes it to kvrPack.exe reliably.

--uninstall prints the uninstall side instead, for a patch built
revertible (REVERTIBLE=1, which kvrPack build writes on request): the
uninstall command (Intune) or program (ConfigMgr), kvrPatch.exe /Revert
/Silent, and the system's return codes for the tool, the same list as the
install's: 0 and 12 success; 3, 9 and 350 retry; 3010 a soft restart; every
other code a failure, among them /Revert's 14 (the PC is not at this
patch's level: not applied, or a later patch is installed) and 15 (nothing
whole was kept for this patch on the PC), which no retry mends. A patch
without REVERTIBLE=1 is refused (exit code 1): its /Revert answers 15
everywhere.

example:
  kvrPack detection --intune out\patch3 > detect.ps1
  kvrPack detection --configmgr --uninstall out\patch3
)help"},
      RunDetection};
}

}  // namespace kvr::pack
