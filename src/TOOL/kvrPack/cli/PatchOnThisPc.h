// A patch folder and the product installed on this PC, read by the tool's own
// loader exactly as a run of the tool beside that kvrIni.ini would read them.
// Shared by plan and verify; nothing is written.
#pragma once

#include <optional>
#include <string>

#include "base/Outcome.h"
#include "cli/Commands.h"
#include "plan/RevertPlan.h"
#include "settings/RunContext.h"

namespace kvr::pack {

struct PatchOnThisPc {
  RunContext context;
  Outcome loaded = Outcome::kSuccess;  // the loader's outcome: 0, 2 or 8
  std::string patchIni;                // kvrIni.ini, spelled for the user
  std::string productIni;              // the install information, spelled for the user
  // Why this host cannot look at the product's files, or empty: on Linux an
  // install directory that is a Windows path names no folder here.
  std::string unreachable;
};

// The Windows directory the install information is read from: --windows-dir,
// or on Windows the system's own. Linux has none of its own, so there the
// option is required: the usage error when it is missing, else empty.
inline constexpr Option kWindowsDirOption{"--windows-dir", Takes::kValue};
std::string MissingWindowsDir(const Arguments& args);

// plan and verify: the way back (kvrPatch.exe /Revert) instead of the patch.
inline constexpr Option kRevertOption{"--revert"};

// Why the way back finds nothing whole kept, as `revert.keptProblem` says,
// with the kept files it names spelled for the user.
std::string KeptProblemShown(HostPlatform& host, const RevertPlan& revert);

// Loads the patch in `folder` (UTF-8 host path) against the product installed
// under the Windows directory (`windowsDir`, or the system's). nullopt when
// the folder's path cannot be handed to the tool's code at all.
std::optional<PatchOnThisPc> LoadPatchOnThisPc(HostPlatform& host, const std::string& folder,
                                               const std::optional<std::string>& windowsDir);

// The exit codes of a command whose patch cannot be opened: a command line
// without --windows-dir where it is needed; a folder that cannot be read,
// spelled in the seam's code page, or whose install directory is out of reach.
struct OpenFailureCodes {
  int usage;
  int unreadable;
  int unspelled;
};

// What plan and verify do first with their patch folder (the one positional
// argument): the Windows directory known, the folder readable and loaded.
// nullopt with `exit` set and the cause on stderr when one of them fails.
std::optional<PatchOnThisPc> OpenPatchOnThisPc(const Arguments& args, Session& session,
                                               const char* command, OpenFailureCodes codes,
                                               int& exit);

}  // namespace kvr::pack
