// Last apply step: record the new level in the product's install information.
#pragma once

#include "Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/ReplaceBeside.h"

namespace kvr {

// Writes the patch's number (PTNO) or service-pack number (SPNO64), encoded,
// into section LICENSE of productIniPath. The install information is never
// edited in place: the profile write is made on a copy beside it, which is
// flushed and moved over the original, so after a crash the file holds either
// the old or the new level and every other key unchanged. A file that cannot
// be rewritten keeps the old level. Always 0 (-1 unexpected).
Outcome LevelStamp(const RunContext& context, Profile& profile, FileWork& work);

}  // namespace kvr
