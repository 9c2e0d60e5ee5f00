// check: a patch folder validated as the tool will read it.
#include <filesystem>
#include <system_error>

#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "PackExit.h"
#include "PatchCheck.h"
#include "PatchManifest.h"

namespace kvr::pack {

int RunCheck(const CommandArgs& args, Session& session) {
  std::string error;
  const auto parsed =
      ParseArguments(args, {"--platform", "--product-bits"}, {"--strict", "--quiet"}, error);
  if (parsed && parsed->positional.size() != 1) error = "needs exactly one PATCHDIR";
  const auto bits = parsed ? parsed->value("--product-bits") : std::nullopt;
  if (error.empty() && bits && *bits != "32" && *bits != "64")
    error = "--product-bits takes 32 or 64";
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
      session.host, folder, {parsed->all("--platform"), bits ? std::stoi(*bits) : 0});
  std::vector<Problem> manifestProblems = CheckPatchManifest(session.host, HostPath(folder));
  const bool strict = parsed->flag("--strict");
  const bool quiet = parsed->flag("--quiet");
  if (quiet) {
    problems = ErrorsOnly(problems, strict);
    manifestProblems = ErrorsOnly(manifestProblems, strict);
  }
  const bool descriptionErrors =
      ReportProblems(session.err, Utf8Of(HostPath(folder) / "kvrIni.ini"), problems, strict);
  const bool manifestErrors = ReportProblems(
      session.err, Utf8Of(HostPath(folder) / kSourceManifestName), manifestProblems, strict);
  if (descriptionErrors || manifestErrors) return exit_code::kProblems;
  if (!quiet) session.out << "ok: " << folder << " loads as the tool reads it\n";
  return exit_code::kDone;
}

}  // namespace kvr::pack
