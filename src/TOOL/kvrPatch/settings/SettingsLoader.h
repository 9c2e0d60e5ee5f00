// The one load of the run: the patch description beside the tool, then the
// product install information in the Windows directory.
#pragma once

#include "base/Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

class MessageCatalogue;

// Fills the zero-filled context. Returns kSuccess, kSettingsUnusable,
// kNotInstalled or kUnexpected. Raises nothing. What was read
// before a failure stays in the context.
Outcome SettingsLoader(RunContext& context, Platform& platform, MessageCatalogue& catalogue);

}  // namespace kvr
