// The patch folder checked against its source manifest (kvrPatch.sha256), so
// that a folder damaged on its way is refused before anything changes: which
// sources it lists here, their bytes while they are staged.
#pragma once

#include "base/Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "settings/SourceManifestFile.h"

namespace kvr {

// Looks at the manifest without reading any source. No manifest: kSuccess,
// and the record says the sources are not verified. One that cannot be read,
// one that does not list a source the description names, a listed source
// that is missing, or one that lists
// a source under SET\<platform> that the description does not name (the
// folder is not the one that was built): kSettingsUnusable, told in the
// record.
Outcome PreflightSources(const RunContext& context, const LoadedManifest& manifest, Files& files,
                         Process& process, RunRecord& record);

}  // namespace kvr
