// build: a ready patch folder from a plain description. The folder is made
// beside OUTDIR, checked as the tool will read it, and only then moved into
// place, so a refused description leaves OUTDIR untouched. An existing OUTDIR
// is replaced only when it is a patch folder kvrPack built (it holds the
// marker file) and holds nothing the build reads; nothing beside it is ever
// overwritten or removed.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/PatchArchive.h"
#include "base/RecordLine.h"
#include "cli/Arguments.h"
#include "cli/CodePageOption.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/FileBytes.h"
#include "files/OnDisk.h"
#include "output/Progress.h"
#include "patch/BuiltMarker.h"
#include "patch/FolderReplacement.h"
#include "patch/PatchCheck.h"
#include "patch/PatchManifest.h"
#include "patch/PlainDescription.h"
#include "patch/VersionRecord.h"
#include "plan/EntryRules.h"
#include "settings/SettingsNames.h"
#include "steps/ShiftCopy.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// Copies one source into SET\<platform>\ through the tool's own file code:
// mode "1" with one added to every byte, the times and attributes carried as
// the tool carries them from its sources. A name this system's ANSI code page
// cannot spell (a Japanese name on a Western PC building for Japanese ones)
// is copied by its UTF-8 name the same way. The stored bytes are hashed as
// they are written, for the manifest; nullopt when the copy failed (nothing
// is left of it). A mode the tool does not know is copied as it is, only so
// that the check of the built folder refuses it by its line: nothing built
// is then kept.
std::optional<FileDigest> StoreSource(Session& session, const SourceFile& file,
                                      const std::string& platform, const fs::path& folder) {
  const std::optional<FileMode> known = FileModeOf(file.mode);
  const FileMode mode = known ? *known : FileMode::kPlain;
  const fs::path from = file.SourceFor(platform), to = folder / HostPath(file.storedName);
  DigestOnTheWay digest(session.host);
  const auto written = [&digest](const void* data, std::size_t size) { digest.add(data, size); };
  const auto source = session.host.SeamPath(Utf8Of(from));
  const auto target = session.host.SeamPath(Utf8Of(to));
  if (!source || !target) {
    if (!CopyFileStored(from, to, mode, written)) return std::nullopt;
    return digest.finish();
  }
  Files& files = session.host.files();
  Result<std::unique_ptr<ReadableFile>> in = files.openRead(source->c_str());
  if (!in) return std::nullopt;
  Result<std::unique_ptr<WritableFile>> out = files.createWrite(target->c_str(), CreateMode::kNew);
  if (!out) return std::nullopt;
  if (!CopyNew(std::move(in), source->c_str(), *out, ShiftOf(mode, ShiftWay::kStore),
               /*carryAllTimes=*/mode == FileMode::kShifted, files, written)) {
    out->discard();
    return std::nullopt;
  }
  return digest.finish();
}

// OUTDIR as given, made absolute, without "." parts or a trailing separator
// ("out/", "out\\" and "out/." are "out"), so that its work folders are made
// beside it and not inside it.
fs::path OutDirNamed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path path = fs::absolute(HostPath(text)).lexically_normal();
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Puts the archive in place and prints its SHA-256 as sha256sum does
// ("<hex>  <name>"), the line deployment manifests take the hash from.
int PlaceArchive(Session& session, PatchArchive& archive, const std::string& given) {
  if (const std::string why = archive.Place(); !why.empty()) {
    session.err << "kvrPack build: --zip: " << why << '\n';
    return exit_code::kFileError;
  }
  const std::optional<FileDigest> digest = DigestOfFile(session.host, archive.path());
  if (!digest) {
    session.err << given << ": cannot be read back to hash it\n";
    return exit_code::kFileError;
  }
  session.out << HexOfDigest(digest->hash) << "  " << given << '\n';
  return exit_code::kDone;
}

// The platforms the build makes, each once (Windows does not tell letter
// cases apart: --platform x64 and X64 are one); x86, the tool's default,
// when none is given. nullopt, told, for a name that is no folder name.
std::optional<std::vector<std::string>> PlatformsOf(const Arguments& args, Session& session) {
  std::vector<std::string> platforms;
  for (const std::string& platform : args.all("--platform"))
    if (std::none_of(platforms.begin(), platforms.end(),
                     [&](const std::string& known) { return SamePlatform(known, platform); }))
      platforms.push_back(platform);
  if (platforms.empty()) platforms.push_back("x86");
  for (const std::string& platform : platforms)
    if (platform.empty() || platform.find_first_of("\\/:") != std::string::npos) {
      session.err << "kvrPack build: '" << platform << "' is not a platform folder name\n";
      return std::nullopt;
    }
  return platforms;
}

// --restart-replace and --revertible: each switch set to 1 in place of the
// description's own line, whatever that said.
void SetSwitches(const Arguments& args, PlainDescription& description) {
  const std::pair<const char*, const char*> switches[] = {{"--restart-replace", kRestartReplaceKey},
                                                          {"--revertible", kRevertibleKey}};
  for (const auto& [option, key] : switches) {
    if (!args.flag(option)) continue;
    auto& values = description.values;
    values.erase(std::remove_if(values.begin(), values.end(),
                                [key = key](const auto& value) { return value.first == key; }),
                 values.end());
    values.emplace_back(key, "1");
  }
}

// Every source stored under SET\<platform>\ in the work folder, then the
// manifest of their sizes and hashes, so that damage on the way is seen.
// kDone, or kFileError told.
int StoreSources(Session& session, const PlainDescription& description,
                 const std::vector<std::string>& platforms, const fs::path& work) {
  std::vector<ManifestEntry> stored;
  Progress progress(session.err, session.showProgress, "kvrPack build",
                    description.sources.size() * platforms.size());
  for (const std::string& platform : platforms) {
    const fs::path set = work / "SET" / HostPath(platform);
    std::error_code fsError;
    fs::create_directories(set, fsError);
    for (const SourceFile& file : description.sources) {
      const std::optional<FileDigest> digest = StoreSource(session, file, platform, set);
      if (!digest) {
        session.err << Utf8Of(file.SourceFor(platform)) << ": cannot be copied into " << Utf8Of(set)
                    << '\n';
        return exit_code::kFileError;
      }
      stored.push_back({"SET\\" + platform + "\\" + file.storedName, digest->size, digest->hash});
      progress.Step();
    }
  }
  if (!WritePatchManifest(work, std::move(stored))) {
    session.err << Utf8Of(work / kSourceManifestName) << ": cannot be written\n";
    return exit_code::kFileError;
  }
  return exit_code::kDone;
}

int RunBuild(const Arguments& args, Session& session) {
  // OUTDIR is the second argument, or given with -o/--out.
  std::vector<std::string> positional = args.positional;
  if (args.value("--out")) positional.push_back(*args.value("--out"));
  if (positional.size() != 2) return UsageError(session, "build", "needs DESCRIPTION OUTDIR");
  const bool quiet = args.quiet();
  std::string error;
  const std::optional<int> codePage = NameCodePageOption(args.value("--codepage"), error);
  if (!codePage) return UsageError(session, "build", error);
  const std::string& descriptionPath = positional[0];
  if (positional[1].empty()) {
    session.err << "kvrPack build: OUTDIR is empty: name the folder to build the patch in\n";
    return exit_code::kUsage;
  }
  const fs::path outDir = OutDirNamed(positional[1]);
  const std::optional<std::vector<std::string>> platforms = PlatformsOf(args, session);
  if (!platforms) return exit_code::kUsage;

  std::vector<Problem> problems;
  bool unreadable = false;
  std::optional<PlainDescription> description =
      ReadPlainDescription(descriptionPath, problems, unreadable, *codePage);
  if (unreadable) {
    session.err << descriptionPath << ": cannot be read\n";
    return exit_code::kFileError;
  }
  if (!description) {
    ReportProblems(session.err, descriptionPath, problems);
    return exit_code::kProblems;
  }
  SetSwitches(args, *description);
  const auto tool = args.value("--tool");
  if (tool) {
    const std::optional<std::string> bytes = ReadFileBytes(HostPath(*tool));
    if (!bytes) {
      session.err << *tool << ": cannot be read\n";
      return exit_code::kFileError;
    }
    if (const std::string why = WhyNotTheTool(*bytes); !why.empty()) {
      session.err << *tool << ": --tool: " << why << ": give the path of kvrPatch.exe\n";
      return exit_code::kProblems;
    }
  }
  std::vector<fs::path> inputs = {fs::absolute(HostPath(descriptionPath))};
  for (const SourceFile& file : description->sources) {
    inputs.push_back(file.source);
    for (const auto& platformSource : file.platformSources) {
      inputs.push_back(platformSource.second);
      // A source for a platform this build does not make is most likely a typo.
      if (std::none_of(platforms->begin(), platforms->end(), [&](const std::string& platform) {
            return SamePlatform(platform, platformSource.first);
          }))
        problems.push_back({"",
                            "a source for platform " + platformSource.first +
                                ", which this build does not make (see --platform)",
                            Severity::kWarning});
    }
  }
  if (tool) inputs.push_back(fs::absolute(HostPath(*tool)));
  FolderReplacement replacement(outDir);
  const std::string refusal = replacement.Refusal(args.flag("--force"), inputs);
  if (!refusal.empty()) {
    session.err << Utf8Of(outDir) << ": " << refusal << '\n';
    return exit_code::kFileError;
  }
  // --zip: the folder also as a reproducible archive, written beside it.
  std::optional<PatchArchive> archive;
  if (const auto zip = args.value("--zip")) {
    archive.emplace(*zip);
    if (const std::string why = archive->Refusal(args.flag("--force"), outDir, inputs);
        !why.empty()) {
      session.err << "kvrPack build: " << why << '\n';
      return exit_code::kFileError;
    }
  }

  // Everything is made in a work folder beside OUTDIR.
  std::error_code fsError;
  const bool begun =
      replacement.Begin(BuiltMarkerText(description->productBits, description->codePage));
  const fs::path& work = replacement.work();
  const std::string workText = Utf8Of(work);
  if (!begun || !WriteFileBytes(work / kPatchIniName, EncodedPatchIni(*description))) {
    session.err << workText << ": cannot be written\n";
    return exit_code::kFileError;
  }
  if (const int stored = StoreSources(session, *description, *platforms, work);
      stored != exit_code::kDone)
    return stored;
  if (tool) {
    fs::copy_file(HostPath(*tool), work / "kvrPatch.exe", fsError);
    if (fsError) {
      session.err << *tool << ": cannot be copied (" << fsError.message() << ")\n";
      return exit_code::kFileError;
    }
  }

  // Whatever the tool would refuse is refused here, by the key it concerns.
  const std::vector<Problem> warnings = problems;
  // A code page only implied by Japanese texts is one the author is told about.
  // Its problems name the description's lines, not those of kvrIni.ini.
  problems =
      CheckPatchFolder(session.host, workText,
                       {*platforms, description->productBits, *codePage, "", description->lines});
  NameFilesIn(problems, outDir);  // kvrPatch.exe as it will be named
  problems.insert(problems.begin(), warnings.begin(), warnings.end());
  if (quiet) problems = ErrorsOnly(problems, args.flag("--strict"));
  if (ReportProblems(session.err, descriptionPath, problems, args.flag("--strict")))
    return exit_code::kProblems;
  if (archive)
    if (const std::string why = archive->Write(work); !why.empty()) {
      session.err << "kvrPack build: --zip: " << why << '\n';
      return exit_code::kFileError;
    }
  // Everything written is on disk before the folder takes its name.
  if (const std::string why = PutOnDisk(work); !why.empty()) {
    session.err << workText << ": " << why << '\n';
    return exit_code::kFileError;
  }
  if (!replacement.Place()) {
    session.err << Utf8Of(outDir) << ": cannot be replaced\n";
    return exit_code::kFileError;
  }
  if (!quiet)
    session.out << "built " << Utf8Of(outDir) << ": " << description->sources.size()
                << " file(s) for " << platforms->size() << " platform(s)\n";
  if (archive) return PlaceArchive(session, *archive, *args.value("--zip"));
  return exit_code::kDone;
}

}  // namespace

Command BuildCommand() {
  return {{"build",
           {{"--platform", Takes::kValue, 'p'},
            {"--tool", Takes::kValue},
            {"--codepage", Takes::kValue},
            {"--zip", Takes::kValue},
            {"--out", Takes::kValue, 'o'},
            {"--force", Takes::kNothing, 'f'},
            {"--strict"},
            {"--restart-replace"},
            {"--revertible"},
            kQuietOption},
           0,
           0,
           "",  // DESCRIPTION and OUTDIR, the latter possibly by --out: counted by the command
           R"help(usage: kvrPack build [-p|--platform NAME]... [--tool KVRPATCH_EXE]
                     [--codepage 932|1252] [--zip ARCHIVE.zip] [-f|--force]
                     [--restart-replace] [--revertible] [--strict] [-q|--quiet]
                     DESCRIPTION OUTDIR
       kvrPack build ... DESCRIPTION -o|--out OUTDIR

A ready patch folder from a plain description (docs/patch-format.md): an
encoded kvrIni.ini, each source stored under SET\<platform>\ (x86 unless
--platform is given; letter case does not count), the tool copied in with
--tool (only kvrPatch.exe is taken). Checked as the tool will read it; a
refused description writes nothing to OUTDIR. Fills a missing or empty
OUTDIR; --force replaces a folder kvrPack built. Without --tool the folder
lacks the tool, a warning that --strict makes an error. --quiet prints
errors only.

The tool names files in the PC's ANSI code page: file names that are not
ASCII are stored in --codepage's (932 Japanese, 1252 Western European), and
the patch then works only on PCs of that code page. Without --codepage, 932
is taken when the texts (MODULE_NM, ...) are Japanese, with a warning that
--codepage 932 silences; otherwise such names are refused.

--restart-replace lets the patch finish at the PC's next restart where a
program other than the product (a background agent, a service) holds a file
it replaces: the run moves what it can, schedules the rest and the new level
for the restart, and ends with exit code 3010 (RESTART_REPLACE=1 in the
description does the same). Without it such a PC is refused with exit code 2
and nothing changed.

--revertible makes a patch that can be taken back: before its first change
the run keeps what it replaces (each file, each quoted value's data and
type, the level before) in %WINDIR%\kvrPatch\Kept\, and kvrPatch.exe
/Revert (or /Revert /Silent) later puts it back (REVERTIBLE=1 in the
description does the same). Without it nothing is kept, and /Revert answers
15 on every PC.

--zip ARCHIVE.zip also writes the folder as a ZIP archive, the form winget
and Intune take: entries sorted, stored, all dated 1980-01-01 00:00, so the
same sources always give the same bytes; past 65,535 files or 4 GiB it
carries the ZIP64 fields, which Windows' own extraction reads.
It prints the archive's SHA-256 as "HASH  ARCHIVE.zip" (also with --quiet).
An existing archive is replaced only with --force, and only one kvrPack wrote.

example:
  kvrPack build --tool kvrPatch.exe --platform x64 patch.txt -o out\patch3
  kvrPack build --tool kvrPatch.exe --codepage 932 --zip patch3.zip patch.txt out\patch3
)help"},
          RunBuild};
}

}  // namespace kvr::pack
