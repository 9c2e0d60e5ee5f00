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
  kvrPack build [-p|--platform NAME]... [--tool KVRPATCH_EXE] [--codepage 932|1252]
                [--zip ARCHIVE.zip] [-f|--force] [--strict] [-q|--quiet] DESCRIPTION OUTDIR
                                     a ready patch folder from a plain description; --zip
                                     also as a reproducible archive, its SHA-256 printed
  kvrPack check [-p|--platform NAME]... [--product-bits 32|64] [--codepage 932|1252]
                [--strict] [-q|--quiet] [--json] PATCHDIR
                                     validates a patch folder as kvrPatch will read it,
                                     and its sources against kvrPatch.sha256
  kvrPack level [--windows-dir DIR] [--target 0-3] [-p|--patch N | --service-pack N]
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
  kvrPack -h | --help                this text
  kvrPack help COMMAND               the command's own help, with an example
  kvrPack COMMAND -h | --help        the same

The plain description, every key of it and of kvrIni.ini, their bounds and
what the tool does and never does: docs/patch-format.md (beside this program
in the release archive).

Options take their value as "--name VALUE" or "--name=VALUE"; "--" ends the
options; -p, -q, -o and -f are short for the options shown beside them. Text is UTF-8 (a description may also be UTF-16 with a byte-order
mark); values are stored in Shift-JIS, and --raw takes or shows the
bytes as they are instead. `build` stores files for platform x86 unless
--platform is given (FILEn.<platform>=SOURCE gives FILEn its own source for
that platform), and writes nothing to OUTDIR when it refuses. It fills
only a missing or empty OUTDIR; --force replaces a patch folder that kvrPack
built (it holds kvrPack.built), never any other folder, nor one holding the
description or a source. It writes kvrPatch.sha256, the size and SHA-256 of
every file under SET (sha256sum -c kvrPatch.sha256 checks it). File names
that are not ASCII are stored in the ANSI code page of the PCs the patch is
for, --codepage 932 (Japanese) or 1252 (Western European); 932 when the
description's texts are Japanese, otherwise such names are refused. --zip
writes the folder also as a ZIP archive (sorted, stored, fixed times: the
same sources give the same bytes) and prints its SHA-256 as sha256sum does;
--force replaces only an archive kvrPack wrote. `level`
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
  4  level, verify: the product is not installed
  5  level: the product's install information is unusable
)";

// Each command's own help: its usage, what it does and an example.
const std::map<std::string, const char*> kCommandHelp = {
    {"encode", R"help(usage: kvrPack encode [--raw] TEXT

The encoded form of one value, as kvrIni.ini and the install information hold
it. --raw takes TEXT as bytes (Shift-JIS) instead of UTF-8.

example:
  kvrPack encode "Patch 3"
)help"},
    {"decode", R"help(usage: kvrPack decode [--raw] TEXT

The plain text of one encoded value. --raw prints its bytes as they are.

example:
  kvrPack decode "KTK)"
)help"},
    {"show", R"help(usage: kvrPack show [--raw] FILE

Every section and key of a settings file (kvrIni.ini, an install information
file), decoded; what the tool would not read is marked. Comment lines (';')
are left out. Exit code 1 when a value does not decode.

example:
  kvrPack show patch\kvrIni.ini
)help"},
    {"set", R"help(usage: kvrPack set [--raw] FILE SECTION KEY VALUE

Writes one value, encoded, keeping the rest of the file as it is.

example:
  kvrPack set C:\Windows\Kovra.ini LICENSE PTNO 2
)help"},
    {"build", R"help(usage: kvrPack build [-p|--platform NAME]... [--tool KVRPATCH_EXE]
                     [--codepage 932|1252] [--zip ARCHIVE.zip] [-f|--force]
                     [--strict] [-q|--quiet] DESCRIPTION OUTDIR
       kvrPack build ... DESCRIPTION -o|--out OUTDIR

A ready patch folder from a plain description (docs/patch-format.md): an
encoded kvrIni.ini, each source stored under SET\<platform>\ (x86 unless
--platform is given; letter case does not count), the tool copied in with
--tool (only kvrPatch.exe is taken). Checked as the tool will read it; a
refused description writes nothing to OUTDIR. Fills a missing or empty
OUTDIR; --force replaces a folder kvrPack built. --quiet prints errors only.

The tool names files in the PC's ANSI code page: file names that are not
ASCII are stored in --codepage's (932 Japanese, 1252 Western European), and
the patch then works only on PCs of that code page. Without --codepage, 932
is taken when the texts (MODULE_NM, ...) are Japanese, with a warning that
--codepage 932 silences; otherwise such names are refused.

--zip ARCHIVE.zip also writes the folder as a ZIP archive, the form winget
and Intune take: entries sorted, stored, all dated 1980-01-01 00:00, so the
same sources always give the same bytes; archives past 4 GiB are refused.
It prints the archive's SHA-256 as "HASH  ARCHIVE.zip" (also with --quiet).
An existing archive is replaced only with --force, and only one kvrPack wrote.

example:
  kvrPack build --tool kvrPatch.exe --platform x64 patch.txt -o out\patch3
  kvrPack build --tool kvrPatch.exe --codepage 932 --zip patch3.zip patch.txt out\patch3
)help"},
    {"check", R"help(usage: kvrPack check [-p|--platform NAME]... [--product-bits 32|64]
                     [--codepage 932|1252] [--strict] [-q|--quiet] [--json] PATCHDIR

Every problem the tool would meet in the patch folder, by file, line and key;
warnings for what fails on some PCs. --product-bits 64 says the product is a
64-bit program (the description's PRODUCT_BITS=64), which silences the
warning on registry keys outside SOFTWARE\WOW6432Node. Names that are not
ASCII work only on PCs whose ANSI code page is the one they are stored in:
a warning says which; --codepage N says the PCs' code page, which silences
it when it is that one and makes it an error when not. --strict makes a
missing kvrPatch.exe an error; --quiet prints errors only. --json writes one
document on stdout instead: {"folder", "ok", "problems": [{"file", "line",
"key", "severity", "text"}]} (exit codes unchanged).

example:
  kvrPack check --strict out\patch3
)help"},
    {"level", R"help(usage: kvrPack level [--windows-dir DIR] [--target 0-3]
                     [-p|--patch N | --service-pack N] [--zero-when-absent]

The installed product's install information as the tool reads it. With N, a
detection rule: one line "detected: ..." and exit code 0 at level N or later,
1 below it; --zero-when-absent makes "below" and "not installed" exit 0
without output. Exit code 4: not installed; 5: install information unusable.

example:
  kvrPack level --patch 3
)help"},
    {"diff", R"help(usage: kvrPack diff [--shift 0|1] [--into DESCRIPTION] OLD NEW

FILE lines for the files new or changed from install tree OLD to NEW. With
--into they are merged into DESCRIPTION: a line for a destination already
listed is replaced (keeping its mode unless --shift is given; its
FILEn.<platform> lines are left out), the others are added.

example:
  kvrPack diff --into patch.txt C:\trees\10.0-p2 C:\trees\10.0-p3
)help"},
    {"plan", R"help(usage: kvrPack plan [--windows-dir DIR] PATCHDIR

A dry run on this PC: what the tool would find and do, by the tool's own
rules and in the order the run meets them (its checks; every file's source,
folder and destination, read-only, hidden and system files included; room on
each volume; every registry value; the install information; the product's
windows; files another program holds open). It changes nothing; its exit
code is the one the tool's silent run would give now (13 for its own
command-line errors).

example:
  kvrPack plan \server\patches\patch3
)help"},
    {"verify", R"help(usage: kvrPack verify [--windows-dir DIR] PATCHDIR

Which of the patch's files, registry values and level are in place on this
PC. Exit code 0 when all are, or when a later level is installed; 1 when not
all are; 4 when the product is not installed.

example:
  kvrPack verify \server\patches\patch3
)help"},
};

// -h, --help, and /? on Windows (where "/?" cannot be a file's name).
bool AsksForHelp(const std::string& arg) {
#ifdef _WIN32
  if (arg == "/?") return true;
#endif
  return arg == "-h" || arg == "--help";
}

}  // namespace

int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            HostPlatform& host, bool showProgress) {
  Session session{out, err, host, showProgress};
  if (args.size() == 2 && args[0] == "help") {
    const auto help = kCommandHelp.find(args[1]);
    if (help == kCommandHelp.end()) {
      err << "kvrPack help: unknown command '" << args[1] << "' (see kvrPack --help)\n";
      return exit_code::kUsage;
    }
    out << help->second;
    return exit_code::kDone;
  }
  if (args.empty() || AsksForHelp(args[0]) || args[0] == "help") {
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
  // -h or --help anywhere before "--" asks for the command's help, whatever
  // else is given.
  for (const std::string& arg : rest) {
    if (arg == "--") break;
    if (AsksForHelp(arg)) {
      out << kCommandHelp.at(args[0]);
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
