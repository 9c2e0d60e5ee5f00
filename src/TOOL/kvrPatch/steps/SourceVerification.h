// The patch folder checked against its source manifest (kvrPatch.sha256), so
// that a folder damaged on its way is refused before anything changes: the
// plan compares the sources' names with it, the staging their bytes.
#pragma once

#include "base/Outcome.h"
#include "plan/Plan.h"
#include "platform/Platform.h"

namespace kvr {

// Tells the record what the plan found of the sources by their names. No
// manifest: kSuccess, and the sources are not verified. One that cannot be
// read, one that does not list a source the description names, a listed
// source that is missing, or one that lists a source under SET\<platform>
// that the description does not name (the folder is not the one that was
// built): kSettingsUnusable.
Outcome TellSources(const Plan& plan, RunRecord& record);

}  // namespace kvr
