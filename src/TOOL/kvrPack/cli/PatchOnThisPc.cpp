/*
 * Prepares the host the tool's loader reads through, then runs that loader on a patch folder, for
 * plan and verify. LoadPatchOnThisPc sets the host's code page, Windows directory and module path
 * before loading, so that order matters; OpenPatchOnThisPc runs the checks that must come first
 * and turns each failure into a message and one of the caller's exit codes.
 */
#include "cli/PatchOnThisPc.h"

#include "base/MessageCatalogue.h"
#include "cli/Arguments.h"
#include "files/FileBytes.h"
#include "files/WindowsNames.h"
#include "host/CatalogueMessages.h"
#include "patch/BuiltMarker.h"
#include "patch/PatchFolder.h"
#include "settings/PatchDescription.h"
#include "settings/ProductInfo.h"
#include "settings/SettingsNames.h"

namespace kvr::pack {

// On Windows this always gives the empty text; elsewhere it is empty only when --windows-dir was
// given, whatever its value.
std::string MissingWindowsDir([[maybe_unused]] const Arguments& args) {
#ifndef _WIN32
  if (!args.value(kWindowsDirOption.name)) return "needs --windows-dir DIR on this system";
#endif
  return std::string();
}

std::optional<PatchOnThisPc> LoadPatchOnThisPc(HostPlatform& host, const std::string& folder,
                                               const std::optional<std::string>& windowsDir) {
  // Names stored in a code page of their own are read as a PC of that code
  // page reads them, where the host can spell it (Linux); on Windows this PC
  // reads them as it is.
  if (const auto marker = ReadFileBytes(HostPath(folder) / kBuiltMarkerName))
    if (const int codePage = CodePageOfMarker(*marker)) host.UseAnsiCodePage(codePage);
  // The early return below leaves loaded at kSuccess and the context untouched, so callers test
  // unreachable before using either.
  PatchOnThisPc patch;
  if (windowsDir && !host.ResolvesWindowsPaths() && IsWindowsOnlyPath(*windowsDir)) {
    patch.unreachable = "--windows-dir " + *windowsDir +
                        " is a Windows path, which names no folder on this system: give the "
                        "folder here that holds the install information";
    return patch;
  }
  // A folder or Windows directory the seam cannot spell ends the load with nullopt before any
  // loader runs.
  const std::optional<std::string> seamFolder = host.SeamPath(folder);
  if (!seamFolder) return std::nullopt;
  if (windowsDir) {
    const std::optional<std::string> seamWindows = host.SeamPath(*windowsDir);
    if (!seamWindows) return std::nullopt;
    host.SetWindowsDirectory(*seamWindows);
  }
  // The loader is made to run as kvrPatch.exe inside the patch folder.
  host.SetModulePath(*seamFolder + "\\kvrPatch.exe");

  // The two halves of the tool's settings load, in its order.
  CatalogueMessages messages;
  MessageCatalogue catalogue(messages);
  // The description loads before the product information, the tool's order; the lambda returns
  // kSuccess only once both have returned, and loaded keeps whatever CatchAtEdge makes of the run.
  patch.loaded = CatchAtEdge([&]() -> Outcome {
    LoadPatchDescription(patch.context, host.process(), host.files(), host.profile());
    LoadProductInfo(patch.context, host.process(), host.files(), host.profile(), catalogue);
    return Outcome::kSuccess;
  });
  // Both names are set whatever the outcome, so failure messages can name the files as the user
  // spells them.
  patch.patchIni = host.HostSpelling(*seamFolder + "\\" + kPatchIniName);
  patch.productIni = host.HostSpelling(patch.context.productIniPath.str());
  if (patch.loaded == Outcome::kSuccess && !host.ResolvesWindowsPaths() &&
      IsWindowsOnlyPath(patch.context.installDir.str()))
    patch.unreachable = patch.productIni + ": the install directory " +
                        patch.context.installDir.str() +
                        " is a Windows path, which names no folder on this system: run this on "
                        "the PC, or give DIR a folder of this system (kvrPack set)";
  return patch;
}

// Each kept source's seam path is replaced by its host spelling where it first appears in the
// text; files without a source are skipped, and no keptProblem gives the empty text.
std::string KeptProblemShown(HostPlatform& host, const RevertPlan& revert) {
  std::string text = revert.keptProblem ? *revert.keptProblem : std::string();
  for (const FileOperation& file : revert.plan.files) {
    if (!file.source) continue;
    const std::string seam = file.source->str();
    if (const std::size_t at = text.find(seam); at != std::string::npos)
      text.replace(at, seam.size(), host.HostSpelling(seam));
  }
  return text;
}

std::optional<PatchOnThisPc> OpenPatchOnThisPc(const Arguments& args, Session& session,
                                               const char* command, OpenFailureCodes codes,
                                               int& exit) {
  if (const std::string missing = MissingWindowsDir(args); !missing.empty()) {
    exit = UsageError(session, command, missing, codes.usage);
    return std::nullopt;
  }
  // Relies on the command's syntax requiring at least one positional argument; the first is the
  // patch folder.
  const std::string& folder = args.positional[0];
  if (const std::string why = WhyPatchFolderUnreadable(session.host, folder); !why.empty()) {
    session.err << why << '\n';
    exit = codes.unreadable;
    return std::nullopt;
  }
  std::optional<PatchOnThisPc> patch =
      LoadPatchOnThisPc(session.host, folder, args.value(kWindowsDirOption.name));
  if (!patch) {
    session.err << folder << ": cannot be spelled in this system's code page\n";
    exit = codes.unspelled;
    return std::nullopt;
  }
  if (!patch->unreachable.empty()) {
    session.err << patch->unreachable << '\n';
    exit = codes.unreadable;
    return std::nullopt;
  }
  return patch;
}

}  // namespace kvr::pack
