
/*
 * Runs kvrPack: RunPack takes the arguments after the program's name and decides, in a fixed
 * order, between a command's help, the general usage text, the version and a command run. A
 * command run looks the name up in a table built on each call, answers help found before "--"
 * without parsing, parses the rest by the command's declared syntax and hands the result to its
 * run function with a Session of the streams, the host and the progress setting. UsageError is the
 * one format for command-line errors, which the commands also use.
 */
#include "Version.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"

namespace kvr::pack {
namespace {

// Written to stdout with exit 0 when help is asked for, but to stderr with exit 2 when no
// arguments are given at all.
constexpr char kUsage[] =
    R"(kvrPack: the companion of kvrPatch for patch authors and administrators.

usage:
  kvrPack encode [--raw] TEXT        the encoded form of one value
  kvrPack decode [--raw] TEXT        the plain text of one encoded value
  kvrPack show [--raw | --json] FILE every section and key of a settings file, decoded
  kvrPack set [--raw] FILE SECTION KEY VALUE
                                     writes one value, encoded, keeping the rest of the file
  kvrPack build [-p|--platform NAME]... [--tool KVRPATCH_EXE] [--codepage 932|1252]
                [--zip ARCHIVE.zip] [-f|--force] [--restart-replace] [--revertible]
                [--strict] [-q|--quiet] DESCRIPTION OUTDIR | DESCRIPTION -o|--out OUTDIR
                                     a ready patch folder from a plain description; --zip
                                     also as a reproducible archive, its SHA-256 printed;
                                     --restart-replace: a held file is replaced at the next restart;
                                     --revertible: kvrPatch.exe /Revert can take the patch back
  kvrPack check [-p|--platform NAME]... [--product-bits 32|64] [--codepage 932|1252]
                [--tree DIR] [--strict] [-q|--quiet] [--json] PATCHDIR
                                     validates a patch folder as kvrPatch will read it,
                                     and its sources against kvrPatch.sha256; --tree: the
                                     product's install tree, which destinations must fit
  kvrPack level [--windows-dir DIR] [--target 0-3] [-p|--patch N | --service-pack N]
                [--product-version V] [--zero-when-absent] [--json]
                                     the installed product's level; with N, a detection rule
  kvrPack level [--windows-dir DIR] [--target 0-3] [--service-pack N]
                [--product-version V] --requirement
                                     True or False: whether a patch of version V, the
                                     target kind's edition and service pack N may be
                                     offered to this PC
  kvrPack detection --intune|--configmgr [--requirement | --uninstall] PATCHDIR
                                     the detection (or requirement) script of the patch
                                     for that system; --uninstall: its uninstall command
                                     and return codes

  kvrPack diff [--shift 0|1] [--into DESCRIPTION] OLD NEW
                                     FILE lines for the files new or changed from the install
                                     tree OLD to NEW (sources relative to DESCRIPTION, or to
                                     the current folder); --into merges them into DESCRIPTION
  kvrPack plan [--windows-dir DIR] [--json] [--revert] PATCHDIR
                                     a dry run on this PC: what the tool would find and do,
                                     exit code: the one the tool's silent run would give now;
                                     --revert: the same for kvrPatch.exe /Revert /Silent
  kvrPack verify [--windows-dir DIR] [--json] [--revert] PATCHDIR
                                     which of the patch's files (by kvrPatch.sha256 too),
                                     registry values and level are in place on this PC;
                                     0 only when all are; --revert: 0 only when it can be
                                     taken back now (a whole kept copy at its level)
  kvrPack --version                  kvrPack's version
  kvrPack -h | --help                this text
  kvrPack help COMMAND               the command's own help, with an example
  kvrPack COMMAND -h | --help        the same

The plain description, every key of it and of kvrIni.ini, their bounds and
what the tool does and never does: docs/patch-format.md (beside this program
in the release archive).

Options take their value as "--name VALUE" or "--name=VALUE"; "--" ends the
options; -p, -q, -o and -f are short for the options shown beside them. --json
(check, show, level, plan, verify) writes one JSON document on stdout, its
keys listed in each command's help; exit codes stay the same. Text is UTF-8 (a
description may also be UTF-16 with a byte-order mark); values are stored in
Shift-JIS, and --raw takes or shows the bytes as they are instead. `build`
stores files for platform x86 unless --platform is given
(FILEn.<platform>=SOURCE gives FILEn its own source for that platform), and
writes nothing to OUTDIR when it refuses. It fills only a missing or empty
OUTDIR; --force replaces a patch folder that kvrPack built (it holds
kvrPack.built), never any other folder, nor one holding the description or a
source. It writes kvrPatch.sha256, the size and SHA-256 of every file under
SET (sha256sum -c kvrPatch.sha256 checks it). File names that are not ASCII
are stored in the ANSI code page of the PCs the patch is for, --codepage 932
(Japanese) or 1252 (Western European); 932 when the description's texts are
Japanese, otherwise such names are refused. --zip writes the folder also as a
ZIP archive (sorted, stored, fixed times: the same sources give the same
bytes) and prints its SHA-256 as sha256sum does; --force replaces only an
archive kvrPack wrote. `level` reads the install information from the Windows
directory by target kind (0 and 1 Kovra.ini, 2 OrsaCreator.ini, 3
OrsaLogMng.ini); --windows-dir is required on Linux. With --patch N (or
--service-pack N) it prints one line "detected: ..." and exits 0 only when the
installed level is at least N, on a product the tool would not refuse the
patch on: of version V (--product-version) and of the edition target kind 0
or 1 is for (--target given); with --zero-when-absent a level below N, such a
refused product or a product not installed also exits 0, with nothing on
stdout or stderr.

check and build also warn (on stderr, exit code 0) where a folder may still
be completed: kvrPatch.exe missing, or (check) kvrPatch.sha256 missing;
--strict makes that an error.

plan changes nothing: it asks no program to quit and writes no file or value.
Its exit code is the tool's own (see the README); its command-line errors
give 13, as the tool's do.

exit codes (every command but plan):
  0  done (warnings may be listed on stderr); level with a required level: detected
  1  problems found (listed on stderr with file, line and key); level: below the
     required level; verify: not all of the patch is in place (--revert: it
     cannot be taken back now)
  2  the command line is not valid
  3  a file or folder could not be read or written, or OUTDIR may not be replaced
  4  level, verify: the product is not installed
  5  level: the product's install information is unusable
)";

}  // namespace

// The code is returned as well as the message printed, so callers can end with "return
// UsageError(...)"; RunPack passes the command's own usageCode, so a parse error need not give 2.
int UsageError(Session& session, const char* command, const std::string& error, int code) {
  session.err << "kvrPack " << command << ": " << error << " (see kvrPack --help)\n";
  return code;
}

int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            HostPlatform& host, bool showProgress) {
  // Commands reach the output streams and the host only through this Session, which lives for this
  // call.
  Session session{out, err, host, showProgress};
  // Built anew on each call; named searches it in this order and returns the first whose syntax
  // name matches exactly, so letter case counts ("Build" is unknown).
  const std::vector<Command> commands = {
      EncodeCommand(), DecodeCommand(), ShowCommand(),      SetCommand(),
      BuildCommand(),  CheckCommand(),  LevelCommand(),     PlanCommand(),
      VerifyCommand(), DiffCommand(),   DetectionCommand(),
  };
  // The returned pointer points into the local vector and is valid only while RunPack runs.
  const auto named = [&](const std::string& name) -> const Command* {
    for (const Command& command : commands)
      if (name == command.syntax.name) return &command;
    return nullptr;
  };
  // Only exactly two arguments select a command's help: "help build" prints build's help, while
  // "help build x" falls through to the next test and prints the general usage with exit 0.
  if (args.size() == 2 && args[0] == "help") {
    const Command* command = named(args[1]);
    if (!command) {
      err << "kvrPack help: unknown command '" << args[1] << "' (see kvrPack --help)\n";
      return exit_code::kUsage;
    }
    out << command->syntax.help;
    return exit_code::kDone;
  }
  // Only the first argument is tested: "-h build" prints the general usage, while "build -h"
  // reaches the command's own help below.
  if (args.empty() || IsHelpArgument(args[0]) || args[0] == "help") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? exit_code::kUsage : exit_code::kDone;
  }
  // --version counts only as the first argument; after a command name it goes to that command's
  // parser like any other option.
  if (args[0] == "--version") {
    out << "kvrPack " << KVR_VERSION_DOTS << '\n';
    return exit_code::kDone;
  }
  const Command* command = named(args[0]);
  if (!command) {
    err << "kvrPack: unknown command '" << args[0] << "' (see kvrPack --help)\n";
    return exit_code::kUsage;
  }
  // The command's name is dropped, so its help test and parser see only its own arguments.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help asked for anywhere before "--" wins over whatever else is given.
  if (AsksForHelp(rest)) {
    out << command->syntax.help;
    return exit_code::kDone;
  }
  std::string error;
  // Reached only when no help was asked for; the parser stops at the first problem it meets and
  // reports that one.
  const std::optional<Arguments> parsed = ParseArguments(command->syntax, rest, error);
  if (!parsed) return UsageError(session, command->syntax.name, error, command->usageCode);
  // Any std::exception a command lets escape becomes a message naming the command and exit 3;
  // other thrown types are not caught here.
  try {
    return command->run(*parsed, session);
  } catch (const std::exception& e) {
    // args[0] equals the matched syntax name here, since lookup needs an exact match.
    err << "kvrPack " << args[0] << ": " << e.what() << '\n';
    return exit_code::kFileError;
  }
}

}  // namespace kvr::pack
