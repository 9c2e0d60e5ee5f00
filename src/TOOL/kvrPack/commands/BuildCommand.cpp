// build: a ready patch folder from a plain description. The folder is made
// beside OUTDIR, checked as the tool will read it, and only then moved into
// place, so a refused description leaves OUTDIR untouched. An existing OUTDIR
// is replaced only when it is a patch folder kvrPack built (it holds the
// marker file) and holds nothing the build reads; nothing beside it is ever
// overwritten or removed.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Arguments.h"
#include "BuiltMarker.h"
#include "CodePageOption.h"
#include "Commands.h"
#include "FileBytes.h"
#include "NoWaitClock.h"
#include "PackExit.h"
#include "PatchArchive.h"
#include "PatchCheck.h"
#include "PatchManifest.h"
#include "PlainDescription.h"
#include "Progress.h"
#include "VersionRecord.h"
#include "base/RecordLine.h"
#include "base/SettingsNames.h"
#include "plan/EntryRules.h"
#include "steps/FileReplacer.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// A folder that is removed when it goes out of scope unless released.
class ScratchFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// A path of the form "<base><suffix>N" that names nothing yet, so that a
// neighbour of OUTDIR is never overwritten or removed.
fs::path UnusedNeighbour(const fs::path& base, const char* suffix) {
  std::error_code error;
  for (int n = 1;; ++n) {
    fs::path candidate = base.string() + suffix + std::to_string(n);
    if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
  }
}

// True when `inner` is `outer` or lies inside it (after resolving links).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  const fs::path a = fs::weakly_canonical(inner, error);
  const fs::path b = fs::weakly_canonical(outer, error);
  const fs::path relative = a.lexically_relative(b);
  return !relative.empty() && *relative.begin() != "..";
}

// Why OUTDIR may not be replaced, or the empty text when it may: a build
// replaces only a folder that kvrPack made, and never one that holds what the
// build reads.
std::string RefusalToReplace(const fs::path& outDir, bool force,
                             const std::vector<fs::path>& inputs) {
  std::error_code error;
  const fs::file_status status = fs::status(outDir, error);
  if (!fs::exists(status)) return std::string();
  if (!fs::is_directory(status)) return "exists and is not a folder: it is left as it is";
  for (const fs::path& input : inputs)
    if (IsWithin(input, outDir))
      return "holds " + Utf8Of(input) + ", which this build reads: it is left as it is";
  if (fs::is_empty(outDir, error) && !error) return std::string();
  if (!force) return "exists and is not empty (--force replaces a patch folder kvrPack built)";
  if (!fs::is_regular_file(outDir / kBuiltMarkerName, error))
    return std::string("is not a patch folder kvrPack built (it has no ") + kBuiltMarkerName +
           "): it is left as it is; move it away yourself if it may go";
  return std::string();
}

// Copies one source into SET\<platform>\ through the tool's own file code:
// mode "1" with one added to every byte. A name this system's ANSI code page
// cannot spell (a Japanese name on a Western PC building for Japanese ones)
// is copied by its UTF-8 name the same way.
bool StoreSource(Session& session, const SourceFile& file, const std::string& platform,
                 const fs::path& folder) {
  const FileMode mode = FileModeOf(file.mode).value_or(FileMode::kPlain);
  const auto source = session.host.SeamPath(Utf8Of(file.SourceFor(platform)));
  const auto target = session.host.SeamPath(Utf8Of(folder / HostPath(file.storedName)));
  if (!source || !target)
    return CopyFileStored(file.SourceFor(platform), folder / HostPath(file.storedName), mode);
  if (mode == FileMode::kShifted) {
    NoWaitClock noWait;
    NoRecord noRecord;
    FileWork work{session.host.files(), session.host.process(), noWait, noRecord};
    return ShiftCopy(mode, ShiftWay::kStore, source->c_str(), target->c_str(), work).ok();
  }
  return session.host.files().copy(source->c_str(), target->c_str(), true).ok();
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

// A build that was stopped (killed, or the PC turned off) leaves its work
// folder "OUTDIR.kvrpack-new-N", and one stopped while moving into place the
// former OUTDIR as "OUTDIR.kvrpack-old-N". Each holds the marker from its
// first moment (or is still empty); only such folders are removed.
void RemoveLeftovers(const fs::path& outDir, const char* suffix) {
  std::error_code error;
  const std::string prefix = Utf8Of(outDir.filename()) + suffix;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(outDir.parent_path(), error)) {
    const std::string name = Utf8Of(entry.path().filename());
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos ||
        entry.is_symlink(error) || !entry.is_directory(error))
      continue;
    if (fs::is_regular_file(entry.path() / kBuiltMarkerName, error) ||
        fs::is_empty(entry.path(), error))
      leftovers.push_back(entry.path());
  }
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, error);
}

// Moves the finished folder to OUTDIR, replacing what is there (a folder
// RefusalToReplace allowed). The old folder is first moved to a name nothing
// else uses, so a failure puts it back.
bool MoveIntoPlace(const fs::path& built, const fs::path& outDir) {
  std::error_code error;
  const bool hadOld = fs::exists(fs::symlink_status(outDir, error));
  const fs::path old = UnusedNeighbour(outDir, ".kvrpack-old-");
  if (hadOld) {
    fs::rename(outDir, old, error);
    if (error) return false;
  }
  fs::rename(built, outDir, error);
  if (error) {
    if (hadOld) fs::rename(old, outDir, error);
    return false;
  }
  if (hadOld) fs::remove_all(old, error);
  return true;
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
  // Windows does not tell letter cases apart: --platform x64 and X64 are one.
  std::vector<std::string> platforms;
  for (const std::string& platform : args.all("--platform"))
    if (std::none_of(platforms.begin(), platforms.end(),
                     [&](const std::string& known) { return SamePlatform(known, platform); }))
      platforms.push_back(platform);
  if (platforms.empty()) platforms.push_back("x86");  // the tool's default platform
  for (const std::string& platform : platforms)
    if (platform.empty() || platform.find_first_of("\\/:") != std::string::npos) {
      session.err << "kvrPack build: '" << platform << "' is not a platform folder name\n";
      return exit_code::kUsage;
    }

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
  // --restart-replace: the description's own line, or one added for it.
  if (args.flag("--restart-replace")) {
    auto& values = description->values;
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [](const auto& value) { return value.first == kRestartReplaceKey; }),
        values.end());
    values.emplace_back(kRestartReplaceKey, "1");
  }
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
      if (std::none_of(platforms.begin(), platforms.end(), [&](const std::string& platform) {
            return SamePlatform(platform, platformSource.first);
          }))
        problems.push_back({"",
                            "a source for platform " + platformSource.first +
                                ", which this build does not make (see --platform)",
                            Severity::kWarning});
    }
  }
  if (tool) inputs.push_back(fs::absolute(HostPath(*tool)));
  const std::string refusal = RefusalToReplace(outDir, args.flag("--force"), inputs);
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

  // Everything is made in a new folder beside OUTDIR, marked first so that
  // the next build removes it if this one is stopped.
  RemoveLeftovers(outDir, ".kvrpack-new-");
  std::error_code fsError;
  ScratchFolder scratch(UnusedNeighbour(outDir, ".kvrpack-new-"));
  const std::string scratchText = Utf8Of(scratch.path());
  if (!fs::create_directories(scratch.path(), fsError) ||
      !WriteFileBytes(scratch.path() / kBuiltMarkerName,
                      BuiltMarkerText(description->productBits, description->codePage)) ||
      !WriteFileBytes(scratch.path() / kPatchIniName, EncodedPatchIni(*description))) {
    session.err << scratchText << ": cannot be written\n";
    return exit_code::kFileError;
  }
  {
    Progress progress(session.err, session.showProgress, "kvrPack build",
                      description->sources.size() * platforms.size());
    for (const std::string& platform : platforms) {
      const fs::path set = scratch.path() / "SET" / HostPath(platform);
      fs::create_directories(set, fsError);
      for (const SourceFile& file : description->sources) {
        if (!StoreSource(session, file, platform, set)) {
          session.err << Utf8Of(file.SourceFor(platform)) << ": cannot be copied into "
                      << Utf8Of(set) << '\n';
          return exit_code::kFileError;
        }
        progress.Step();
      }
    }
  }
  // Every stored source, its size and hash, so damage on the way is seen.
  if (!WritePatchManifest(session.host, scratch.path())) {
    session.err << Utf8Of(scratch.path() / kSourceManifestName) << ": cannot be written\n";
    return exit_code::kFileError;
  }
  if (tool) {
    fs::copy_file(HostPath(*tool), scratch.path() / "kvrPatch.exe", fsError);
    if (fsError) {
      session.err << *tool << ": cannot be copied (" << fsError.message() << ")\n";
      return exit_code::kFileError;
    }
  }

  // Whatever the tool would refuse is refused here, by the key it concerns.
  const std::vector<Problem> warnings = problems;
  // A code page only implied by Japanese texts is one the author is told about.
  problems = CheckPatchFolder(session.host, scratchText,
                              {platforms, description->productBits, *codePage, ""});
  for (Problem& problem : problems)
    problem.line = 0;  // a line of kvrIni.ini, not of the description
  problems.insert(problems.begin(), warnings.begin(), warnings.end());
  if (quiet) problems = ErrorsOnly(problems, args.flag("--strict"));
  for (Problem& problem : problems)
    if (const auto line = description->lines.find(problem.key); line != description->lines.end())
      problem.line = line->second;
  if (ReportProblems(session.err, descriptionPath, problems, args.flag("--strict")))
    return exit_code::kProblems;
  if (archive)
    if (const std::string why = archive->Write(scratch.path()); !why.empty()) {
      session.err << "kvrPack build: --zip: " << why << '\n';
      return exit_code::kFileError;
    }
  if (!MoveIntoPlace(scratch.path(), outDir)) {
    session.err << Utf8Of(outDir) << ": cannot be replaced\n";
    return exit_code::kFileError;
  }
  scratch.release();
  RemoveLeftovers(outDir, ".kvrpack-old-");
  if (!quiet)
    session.out << "built " << Utf8Of(outDir) << ": " << description->sources.size()
                << " file(s) for " << platforms.size() << " platform(s)\n";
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
            kQuietOption},
           0,
           0,
           "",  // DESCRIPTION and OUTDIR, the latter possibly by --out: counted by the command
           R"help(usage: kvrPack build [-p|--platform NAME]... [--tool KVRPATCH_EXE]
                     [--codepage 932|1252] [--zip ARCHIVE.zip] [-f|--force]
                     [--restart-replace] [--strict] [-q|--quiet] DESCRIPTION OUTDIR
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

--restart-replace lets the patch finish at the PC's next restart where a
program other than the product (a background agent, a service) holds a file
it replaces: the run moves what it can, schedules the rest and the new level
for the restart, and ends with exit code 3010 (RESTART_REPLACE=1 in the
description does the same). Without it such a PC is refused with exit code 2
and nothing changed.

--zip ARCHIVE.zip also writes the folder as a ZIP archive, the form winget
and Intune take: entries sorted, stored, all dated 1980-01-01 00:00, so the
same sources always give the same bytes; archives past 4 GiB are refused.
It prints the archive's SHA-256 as "HASH  ARCHIVE.zip" (also with --quiet).
An existing archive is replaced only with --force, and only one kvrPack wrote.

example:
  kvrPack build --tool kvrPatch.exe --platform x64 patch.txt -o out\patch3
  kvrPack build --tool kvrPatch.exe --codepage 932 --zip patch3.zip patch.txt out\patch3
)help"},
          RunBuild};
}

}  // namespace kvr::pack
