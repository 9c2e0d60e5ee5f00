#include "steps/SourceVerification.h"

#include "base/RecordLine.h"

namespace kvr {

Outcome TellSources(const Plan& plan, RunRecord& record) {
  const LoadedManifest& manifest = plan.manifest;
  switch (plan.sources) {
    case SourcesProblem::kNone:
      break;
    case SourcesProblem::kManifestUnusable: {
      RecordLine line(record, RecordLevel::kError);
      line << "source manifest ";
      line.value(manifest.path) << " is unusable: ";
      line.value(manifest.described());
      return Outcome::kSettingsUnusable;
    }
    case SourcesProblem::kListedMissing: {
      // A listed source that did not arrive is damage on the way too.
      RecordLine line(record, RecordLevel::kError);
      line << "source ";
      line.value(plan.sourcesPath) << " is listed in ";
      line.value(manifest.path) << " but missing";
      return Outcome::kSettingsUnusable;
    }
    case SourcesProblem::kNotListed: {
      RecordLine line(record, RecordLevel::kError);
      line << "source ";
      line.value(plan.sourcesPath) << " is not listed in ";
      line.value(manifest.path) << ": the folder is not the one that was built";
      return Outcome::kSettingsUnusable;
    }
    case SourcesProblem::kUnnamed: {
      RecordLine line(record, RecordLevel::kError);
      line << "source ";
      line.value(plan.sourcesPath) << " is listed in ";
      line.value(manifest.path) << " but not named by the patch description";
      return Outcome::kSettingsUnusable;
    }
  }
  if (manifest.state == ManifestState::kAbsent) {
    RecordLine(record, RecordLevel::kWarning) << "sources not verified (no manifest)";
    return Outcome::kSuccess;
  }
  RecordLine line(record, RecordLevel::kInfo);
  line << "sources listed in ";
  line.value(manifest.path) << ": each is checked while it is staged";
  return Outcome::kSuccess;
}

}  // namespace kvr
