#include "steps/SourceVerification.h"

#include <string>
#include <vector>

#include "base/RecordLine.h"
#include "plan/EntryRules.h"

namespace kvr {

Outcome PreflightSources(const RunContext& context, const LoadedManifest& manifest, Files& files,
                         Process& process, RunRecord& record) {
  if (manifest.state == ManifestState::kAbsent) {
    RecordLine(record, RecordLevel::kWarning) << "sources not verified (no manifest)";
    return Outcome::kSuccess;
  }
  if (manifest.state == ManifestState::kUnusable) {
    RecordLine line(record, RecordLevel::kError);
    line << "source manifest ";
    line.value(manifest.path) << " is unusable: ";
    line.value(manifest.problem);
    return Outcome::kSettingsUnusable;
  }
  std::vector<std::string> named;
  for (const FileEntry& entry : context.files) {
    const std::string relative = RelativeSourceOf(context, entry);
    named.push_back(relative);
    if (FindSource(manifest.manifest, process, relative)) {
      // A listed source that did not arrive is damage on the way too.
      const std::optional<FixedText<260>> path = SourcePathOf(context, entry);
      if (path && files.attributes(path->c_str())) continue;
      RecordLine line(record, RecordLevel::kError);
      line << "source ";
      line.value(relative) << " is listed in ";
      line.value(manifest.path) << " but missing";
      return Outcome::kSettingsUnusable;
    }
    RecordLine line(record, RecordLevel::kError);
    line << "source ";
    line.value(relative) << " is not listed in ";
    line.value(manifest.path) << ": the folder is not the one that was built";
    return Outcome::kSettingsUnusable;
  }
  const std::string folder = "SET\\" + context.platform.str();
  for (const ManifestEntry* unnamed : UnnamedSources(manifest.manifest, process, folder, named)) {
    RecordLine line(record, RecordLevel::kError);
    line << "source ";
    line.value(unnamed->path) << " is listed in ";
    line.value(manifest.path) << " but not named by the patch description";
    return Outcome::kSettingsUnusable;
  }
  RecordLine line(record, RecordLevel::kInfo);
  line << "sources listed in ";
  line.value(manifest.path) << ": each is checked while it is staged";
  return Outcome::kSuccess;
}

}  // namespace kvr
