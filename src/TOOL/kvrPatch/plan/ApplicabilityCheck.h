// Does the patch fit the installed version, edition and level? The first
// thing a plan looks at.
#pragma once

#include "base/Outcome.h"
#include "settings/RunContext.h"

namespace kvr {

// The edition marker of a product without ORSA, as its Shift-JIS bytes.
extern const char kOrsaNotInstalledMarker[];

// kSuccess when the patch applies; otherwise kVersionMismatch, kOrsaInstalled,
// kOrsaMissing or kAlreadyApplied (first failing check),
// kUnexpected for an unexpected error. Only reads the context.
Outcome ApplicabilityCheck(const RunContext& context);

}  // namespace kvr
