// check: a patch folder validated as the tool will read it.
#include <filesystem>
#include <system_error>

#include "Arguments.h"
#include "CodePageOption.h"
#include "Commands.h"
#include "FileBytes.h"
#include "JsonText.h"
#include "PackExit.h"
#include "PatchCheck.h"
#include "PatchManifest.h"

namespace kvr::pack {
namespace {

// One document on stdout: {"folder": ..., "ok": true|false, "problems": [{"file",
// "line" (0: none), "key" ("": the file as a whole), "severity" ("error" or
// "warning", as --strict makes it), "text"}, ...]}. True when any is an error.
bool WriteProblemsJson(
    std::ostream& out, const std::string& folder,
    const std::vector<std::pair<std::string, const std::vector<Problem>*>>& files, bool strict) {
  bool errors = false;
  std::string items;
  for (const auto& [file, problems] : files) {
    for (const Problem& problem : *problems) {
      const bool error = IsError(problem, strict);
      errors = errors || error;
      items += std::string(items.empty() ? "" : ",") + "\n    {\"file\": " + JsonString(file) +
               ", \"line\": " + std::to_string(problem.line) +
               ", \"key\": " + JsonString(problem.key) +
               ", \"severity\": " + (error ? "\"error\"" : "\"warning\"") +
               ", \"text\": " + JsonString(problem.text) + "}";
    }
  }
  out << "{\n  \"folder\": " << JsonString(folder) << ",\n  \"ok\": " << (errors ? "false" : "true")
      << ",\n  \"problems\": [" << items << (items.empty() ? "]" : "\n  ]") << "\n}\n";
  return errors;
}

}  // namespace

int RunCheck(const CommandArgs& args, Session& session) {
  std::string error;
  const auto parsed = ParseArguments(args, {"--platform", "--product-bits", "--codepage"},
                                     {"--strict", "--quiet", "--json"}, error);
  if (parsed && parsed->positional.size() != 1) error = "needs exactly one PATCHDIR";
  const auto bits = parsed ? parsed->value("--product-bits") : std::nullopt;
  if (error.empty() && bits && *bits != "32" && *bits != "64")
    error = "--product-bits takes 32 or 64";
  const std::optional<int> codePage =
      error.empty() ? NameCodePageOption(parsed->value("--codepage"), error) : std::nullopt;
  if (!error.empty()) {
    session.err << "kvrPack check: " << error << " (see kvrPack --help)\n";
    return exit_code::kUsage;
  }
  const std::string& folder = parsed->positional[0];
  std::error_code fsError;
  if (!std::filesystem::is_directory(HostPath(folder), fsError)) {
    session.err << folder << ": no such folder\n";
    return exit_code::kFileError;
  }
  std::vector<Problem> problems = CheckPatchFolder(
      session.host, folder, {parsed->all("--platform"), bits ? std::stoi(*bits) : 0, *codePage});
  std::vector<Problem> manifestProblems = CheckPatchManifest(session.host, HostPath(folder));
  const bool strict = parsed->flag("--strict");
  const bool quiet = parsed->flag("--quiet");
  if (quiet) {
    problems = ErrorsOnly(problems, strict);
    manifestProblems = ErrorsOnly(manifestProblems, strict);
  }
  const std::string description = Utf8Of(HostPath(folder) / "kvrIni.ini");
  const std::string manifest = Utf8Of(HostPath(folder) / kSourceManifestName);
  if (parsed->flag("--json")) {
    const bool errors = WriteProblemsJson(
        session.out, folder, {{description, &problems}, {manifest, &manifestProblems}}, strict);
    return errors ? exit_code::kProblems : exit_code::kDone;
  }
  const bool descriptionErrors = ReportProblems(session.err, description, problems, strict);
  const bool manifestErrors = ReportProblems(session.err, manifest, manifestProblems, strict);
  if (descriptionErrors || manifestErrors) return exit_code::kProblems;
  if (!quiet) session.out << "ok: " << folder << " loads as the tool reads it\n";
  return exit_code::kDone;
}

}  // namespace kvr::pack
