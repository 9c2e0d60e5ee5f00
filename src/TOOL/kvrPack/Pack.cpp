#include <map>

#include "Commands.h"
#include "PackExit.h"
#include "Version.h"

namespace kvr::pack {
namespace {

constexpr char kUsage[] =
    R"(kvrPack: the companion of kvrPatch for patch authors and administrators.

usage:
  kvrPack encode [--raw] TEXT        the encoded form of one value
  kvrPack decode [--raw] TEXT        the plain text of one encoded value
  kvrPack show [--raw] FILE          every section and key of a settings file, decoded
  kvrPack set [--raw] FILE SECTION KEY VALUE
                                     writes one value, encoded, keeping the rest of the file
  kvrPack build [--platform NAME]... [--tool KVRPATCH_EXE] [--force] [--strict]
                DESCRIPTION OUTDIR   a ready patch folder from a plain description
  kvrPack check [--platform NAME]... [--strict] PATCHDIR
                                     validates a patch folder as kvrPatch will read it,
                                     and its sources against kvrPatch.sha256
  kvrPack level [--windows-dir DIR] [--target 0-3] [--patch N | --service-pack N]
                [--zero-when-absent] the installed product's level; with N, a detection rule

  kvrPack diff [--shift 0|1] [--into DESCRIPTION] OLD NEW
                                     FILE lines for the files new or changed from the install
                                     tree OLD to NEW (sources relative to DESCRIPTION, or to
                                     the current folder); --into merges them into DESCRIPTION
  kvrPack plan [--windows-dir DIR] PATCHDIR
                                     a dry run on this PC: what the tool would find and do,
                                     exit code: the one the tool's silent run would give now
  kvrPack verify [--windows-dir DIR] PATCHDIR
                                     which of the patch's files (by kvrPatch.sha256 too),
                                     registry values and level are in place on this PC;
                                     0 only when all are
  kvrPack --version                  kvrPack's version
  kvrPack COMMAND -h | --help        this text

Options take their value as "--name VALUE" or "--name=VALUE"; "--" ends the
options. Text is UTF-8 (a description may also be UTF-16 with a byte-order
mark); values are stored in Shift-JIS, and --raw takes or shows the
bytes as they are instead. `build` stores files for platform x86 unless
--platform is given (FILEn.<platform>=SOURCE gives FILEn its own source for
that platform), and writes nothing to OUTDIR when it refuses. It fills
only a missing or empty OUTDIR; --force replaces a patch folder that kvrPack
built (it holds kvrPack.built), never any other folder, nor one holding the
description or a source. It writes kvrPatch.sha256, the size and SHA-256 of
every file under SET (sha256sum -c kvrPatch.sha256 checks it). `level`
reads the install information from the Windows directory by target kind
(0 and 1 Kovra.ini, 2 OrsaCreator.ini, 3 OrsaLogMng.ini); --windows-dir is
required on Linux. With --patch N (or --service-pack N) it prints one line
"detected: ..." and exits 0 only when the installed level is at least N;
with --zero-when-absent a level below N or a product not installed also
exits 0, with nothing on stdout or stderr.

check and build also warn (on stderr, exit code 0) where a folder may still
be completed: kvrPatch.exe missing, or (check) kvrPatch.sha256 missing;
--strict makes that an error.

plan changes nothing: it asks no program to quit and writes no file or value.
Its exit code is the tool's own (see the README); its command-line errors
give 13, as the tool's do.

exit codes (every command but plan):
  0  done (warnings may be listed on stderr); level with a required level: detected
  1  problems found (listed on stderr with file, line and key); level: below the
     required level; verify: not all of the patch is in place
  2  the command line is not valid
  3  a file or folder could not be read or written, or OUTDIR may not be replaced
  4  level, verify: the product is not installed, or (level) its install information
     is unusable
)";

}  // namespace

int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            HostPlatform& host, bool showProgress) {
  Session session{out, err, host, showProgress};
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? exit_code::kUsage : exit_code::kDone;
  }
  if (args[0] == "--version") {
    out << "kvrPack " << KVR_VERSION_DOTS << '\n';
    return exit_code::kDone;
  }
  using Command = int (*)(const CommandArgs&, Session&);
  static const std::map<std::string, Command> kCommands = {
      {"encode", RunEncode}, {"decode", RunDecode}, {"show", RunShow},   {"set", RunSet},
      {"build", RunBuild},   {"check", RunCheck},   {"level", RunLevel}, {"plan", RunPlan},
      {"verify", RunVerify}, {"diff", RunDiff},
  };
  const auto found = kCommands.find(args[0]);
  if (found == kCommands.end()) {
    err << "kvrPack: unknown command '" << args[0] << "' (see kvrPack --help)\n";
    return exit_code::kUsage;
  }
  const CommandArgs rest(args.begin() + 1, args.end());
  // -h or --help anywhere before "--" asks for help, whatever else is given.
  for (const std::string& arg : rest) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      out << kUsage;
      return exit_code::kDone;
    }
  }
  try {
    return found->second(rest, session);
  } catch (const std::exception& e) {
    err << "kvrPack " << args[0] << ": " << e.what() << '\n';
    return exit_code::kFileError;
  }
}

}  // namespace kvr::pack
