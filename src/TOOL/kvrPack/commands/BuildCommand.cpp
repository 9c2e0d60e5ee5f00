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
#include "Commands.h"
#include "FileBytes.h"
#include "NoWaitClock.h"
#include "PackExit.h"
#include "PatchCheck.h"
#include "PatchManifest.h"
#include "PlainDescription.h"
#include "Progress.h"
#include "RecordLine.h"
#include "steps/FileReplacer.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// Every patch folder kvrPack builds holds this file; only such a folder is
// ever replaced by a later build.
constexpr char kBuiltMarkerName[] = "kvrPack.built";
constexpr char kBuiltMarkerText[] =
    "This patch folder was built by kvrPack; kvrPack build --force may replace it whole.\r\n";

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
// mode "1" with one added to every byte.
bool StoreSource(Session& session, const SourceFile& file, const std::string& platform,
                 const fs::path& folder) {
  const auto source = session.host.SeamPath(Utf8Of(file.SourceFor(platform)));
  const auto target = session.host.SeamPath(Utf8Of(folder / HostPath(file.storedName)));
  if (!source || !target) return false;
  if (file.mode == "1") {
    NoWaitClock noWait;
    NoRecord noRecord;
    FileWork work{session.host.files(), session.host.process(), noWait, noRecord};
    return ShiftCopy('+', source->c_str(), target->c_str(), work) == 0;
  }
  return session.host.files().copy(source->c_str(), target->c_str(), true);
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

}  // namespace

int RunBuild(const CommandArgs& args, Session& session) {
  std::string error;
  const auto parsed =
      ParseArguments(args, {"--platform", "--tool"}, {"--force", "--strict"}, error);
  if (parsed && parsed->positional.size() != 2) error = "needs DESCRIPTION OUTDIR";
  if (!error.empty()) {
    session.err << "kvrPack build: " << error << " (see kvrPack --help)\n";
    return exit_code::kUsage;
  }
  const std::string& descriptionPath = parsed->positional[0];
  const fs::path outDir = fs::absolute(HostPath(parsed->positional[1]));
  std::vector<std::string> platforms = parsed->all("--platform");
  if (platforms.empty()) platforms.push_back("x86");  // the tool's default platform
  for (const std::string& platform : platforms)
    if (platform.empty() || platform.find_first_of("\\/:") != std::string::npos) {
      session.err << "kvrPack build: '" << platform << "' is not a platform folder name\n";
      return exit_code::kUsage;
    }

  std::vector<Problem> problems;
  bool unreadable = false;
  const std::optional<PlainDescription> description =
      ReadPlainDescription(descriptionPath, problems, unreadable);
  if (unreadable) {
    session.err << descriptionPath << ": cannot be read\n";
    return exit_code::kFileError;
  }
  if (!description) {
    ReportProblems(session.err, descriptionPath, problems);
    return exit_code::kProblems;
  }
  const auto tool = parsed->value("--tool");
  if (tool) {
    const std::optional<std::string> bytes = ReadFileBytes(HostPath(*tool));
    if (!bytes) {
      session.err << *tool << ": cannot be read\n";
      return exit_code::kFileError;
    }
    if (!IsWindowsExecutable(*bytes)) {
      session.err << *tool << ": --tool: not a Windows program (kvrPatch.exe is)\n";
      return exit_code::kProblems;
    }
  }
  std::vector<fs::path> inputs = {fs::absolute(HostPath(descriptionPath))};
  for (const SourceFile& file : description->sources) {
    inputs.push_back(file.source);
    for (const auto& platformSource : file.platformSources) {
      inputs.push_back(platformSource.second);
      // A source for a platform this build does not make is most likely a typo.
      if (std::find(platforms.begin(), platforms.end(), platformSource.first) == platforms.end())
        problems.push_back({"",
                            "a source for platform " + platformSource.first +
                                ", which this build does not make (see --platform)",
                            Severity::kWarning});
    }
  }
  if (tool) inputs.push_back(fs::absolute(HostPath(*tool)));
  const std::string refusal = RefusalToReplace(outDir, parsed->flag("--force"), inputs);
  if (!refusal.empty()) {
    session.err << Utf8Of(outDir) << ": " << refusal << '\n';
    return exit_code::kFileError;
  }

  // Everything is made in a new folder beside OUTDIR.
  std::error_code fsError;
  ScratchFolder scratch(UnusedNeighbour(outDir, ".kvrpack-new-"));
  const std::string scratchText = Utf8Of(scratch.path());
  if (!fs::create_directories(scratch.path(), fsError) ||
      !WriteFileBytes(scratch.path() / "kvrIni.ini", EncodedPatchIni(*description)) ||
      !WriteFileBytes(scratch.path() / kBuiltMarkerName, kBuiltMarkerText)) {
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
  problems = CheckPatchFolder(session.host, scratchText, platforms);
  problems.insert(problems.begin(), warnings.begin(), warnings.end());
  for (Problem& problem : problems)
    if (const auto line = description->lines.find(problem.key); line != description->lines.end())
      problem.line = line->second;
  if (ReportProblems(session.err, descriptionPath, problems, parsed->flag("--strict")))
    return exit_code::kProblems;
  if (!MoveIntoPlace(scratch.path(), outDir)) {
    session.err << Utf8Of(outDir) << ": cannot be replaced\n";
    return exit_code::kFileError;
  }
  scratch.release();
  session.out << "built " << Utf8Of(outDir) << ": " << description->sources.size()
              << " file(s) for " << platforms.size() << " platform(s)\n";
  return exit_code::kDone;
}

}  // namespace kvr::pack
