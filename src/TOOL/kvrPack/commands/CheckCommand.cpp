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
  const auto parsed = ParseArguments(args, {"--platform"}, {"--strict"}, error);
  if (parsed && parsed->positional.size() != 1) error = "needs exactly one PATCHDIR";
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
  const std::vector<Problem> problems =
      CheckPatchFolder(session.host, folder, parsed->all("--platform"));
  const bool strict = parsed->flag("--strict");
  const bool descriptionErrors =
      ReportProblems(session.err, Utf8Of(HostPath(folder) / "kvrIni.ini"), problems, strict);
  const bool manifestErrors =
      ReportProblems(session.err, Utf8Of(HostPath(folder) / kSourceManifestName),
                     CheckPatchManifest(session.host, HostPath(folder)), strict);
  if (descriptionErrors || manifestErrors) return exit_code::kProblems;
  session.out << "ok: " << folder << " loads as the tool reads it\n";
  return exit_code::kDone;
}

}  // namespace kvr::pack
