// check: a patch folder validated as the tool will read it.
#include <filesystem>
#include <system_error>

#include "cli/Arguments.h"
#include "cli/CodePageOption.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/FileBytes.h"
#include "output/JsonText.h"
#include "patch/PatchCheck.h"
#include "patch/PatchFolder.h"
#include "patch/PatchManifest.h"
#include "patch/ServicePack.h"
#include "settings/SettingsNames.h"

namespace kvr::pack {
namespace {

// One document on stdout: {"folder": ..., "ok": true|false, "problems": [{"file"
// (the problem's own, else the one it is listed under), "line" (0: none), "key"
// ("": the file as a whole), "severity" ("error" or
// "warning", as --strict makes it), "text"}, ...]}. True when any is an error.
bool WriteProblemsJson(
    std::ostream& out, const std::string& folder,
    const std::vector<std::pair<std::string, const std::vector<Problem>*>>& files, bool strict) {
  // Starts false and is only ever set, so one error-severity problem in any listed file turns "ok"
  // to false and the return value to true.
  bool errors = false;
  std::vector<std::string> items;
  for (const auto& [file, problems] : files) {
    for (const Problem& problem : *problems) {
      const bool error = IsError(problem, strict);
      errors = errors || error;
      // Each problem becomes one inline object; the objects are gathered first so they can be
      // wrapped in a single array in the one document written below.
      items.push_back(JsonObject()
                          .Text("file", problem.file.empty() ? file : problem.file)
                          .Number("line", problem.line)
                          .Text("key", problem.key)
                          .Text("severity", error ? "error" : "warning")
                          .Text("text", problem.text)
                          .Inline());
    }
  }
  out << JsonObject()
             .Text("folder", folder)
             .Bool("ok", !errors)
             .Json("problems", JsonArray(items))
             .Document();
  return errors;
}

// Checks the options before the folder: a bad --product-bits or --codepage is a usage error, an
// unreadable folder or missing --tree is a file error, any error-severity problem gives kProblems,
// and otherwise kDone.
int RunCheck(const Arguments& args, Session& session) {
  const auto bits = args.value("--product-bits");
  // Only the exact text "32" or "64" passes, so the std::stoi below never sees other text; an
  // absent option reaches the folder check as 0.
  if (bits && *bits != "32" && *bits != "64")
    return UsageError(session, "check", "--product-bits takes 32 or 64");
  std::string error;
  const std::optional<int> codePage = NameCodePageOption(args.value("--codepage"), error);
  // An empty result means the option's text was refused, and the reason is in error.
  if (!codePage) return UsageError(session, "check", error);
  // The command is declared with one positional argument at least and at most, so index 0 is
  // present here.
  const std::string& folder = args.positional[0];
  if (const std::string why = WhyPatchFolderUnreadable(session.host, folder); !why.empty()) {
    session.err << why << '\n';
    return exit_code::kFileError;
  }
  std::error_code fsError;
  const std::string tree = args.value("--tree").value_or("");
  // The error_code overload of is_directory does not throw; any failure to stat the path returns
  // false and is reported as no such folder.
  if (!tree.empty() && !std::filesystem::is_directory(HostPath(tree), fsError)) {
    session.err << tree << ": no such folder\n";
    return exit_code::kFileError;
  }
  std::vector<Problem> problems = CheckPatchFolder(
      session.host, folder, {args.all("--platform"), bits ? std::stoi(*bits) : 0, *codePage, tree});
  std::vector<Problem> manifestProblems = CheckPatchManifest(session.host, HostPath(folder));
  NameFilesIn(problems, HostPath(folder));
  const bool strict = args.flag("--strict");
  const bool quiet = args.quiet();
  if (quiet) {
    // Both lists are filtered before either output path, so --quiet also trims the JSON document.
    // The filter takes strict, so warnings that --strict makes errors are kept.
    problems = ErrorsOnly(problems, strict);
    manifestProblems = ErrorsOnly(manifestProblems, strict);
  }
  const std::string description = Utf8Of(HostPath(folder) / kPatchIniName);
  const std::string manifest = Utf8Of(HostPath(folder) / kSourceManifestName);
  // The JSON path returns here: problems go into the document on stdout, nothing is written to
  // stderr, and the ok line and service-pack note are never printed.
  if (args.json()) {
    const bool errors = WriteProblemsJson(
        session.out, folder, {{description, &problems}, {manifest, &manifestProblems}}, strict);
    return errors ? exit_code::kProblems : exit_code::kDone;
  }
  // The two reports are kept in separate variables rather than joined with ||. This ensures the
  // manifest's problems are still printed when the description already has errors.
  const bool descriptionErrors = ReportProblems(session.err, description, problems, strict);
  const bool manifestErrors = ReportProblems(session.err, manifest, manifestProblems, strict);
  if (descriptionErrors || manifestErrors) return exit_code::kProblems;
  // The ok line and the service-pack note appear only on success and only without --quiet, so a
  // quiet run that passes prints nothing.
  if (!quiet) {
    session.out << "ok: " << folder << " loads as the tool reads it\n";
    if (const std::string note = ServicePackNote(session.host, folder); !note.empty())
      session.out << "note: " << note << '\n';
  }
  return exit_code::kDone;
}

}  // namespace

// Pairs the command's name, its options, its bounds on positional arguments with their usage
// message, and its help text with RunCheck as the handler.
Command CheckCommand() {
  return {{"check",
           {{"--platform", Takes::kValue, 'p'},
            {"--product-bits", Takes::kValue},
            {"--codepage", Takes::kValue},
            {"--tree", Takes::kValue},
            {"--strict"},
            kQuietOption,
            kJsonOption},
           1,
           1,
           "needs exactly one PATCHDIR",
           R"help(usage: kvrPack check [-p|--platform NAME]... [--product-bits 32|64]
                     [--codepage 932|1252] [--tree DIR] [--strict] [-q|--quiet] [--json]
                     PATCHDIR

Every problem the tool would meet in the patch folder, by file, line and key;
warnings for what fails on some PCs. --product-bits 64 says the product is a
64-bit program (the description's PRODUCT_BITS=64), which silences the
warning on registry keys outside SOFTWARE\WOW6432Node. Names that are not
ASCII work only on PCs whose ANSI code page is the one they are stored in:
a warning says which; --codepage N says the PCs' code page, which silences
it when it is that one and makes it an error when not. --tree DIR names an
install tree of the product as the PCs have it: a destination whose folder
is not in it is an error, as the tool never creates a folder, and so is a
destination that is a folder in it, as the tool replaces files only.
A folder may still be completed: a missing or unusable kvrPatch.exe and a
missing kvrPatch.sha256 are warnings, which --strict makes errors. --quiet
prints errors only. --json writes one document on stdout instead: {"folder",
"ok", "problems": [{"file", "line", "key", "severity", "text"}]} (exit codes
unchanged; "file" is the file of the folder a problem concerns).

example:
  kvrPack check --strict out\patch3
)help"},
          RunCheck};
}

}  // namespace kvr::pack
