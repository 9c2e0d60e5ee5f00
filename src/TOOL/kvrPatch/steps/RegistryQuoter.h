// Double quotes put around the listed registry values: the plan's value
// operations carried out, each looked at again as it is written.
#pragma once

#include <optional>
#include <string_view>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// Quotes every handled value of the plan, looked at again by the same rule
// (the product may have changed it as it quit). kSuccess when each is quoted
// (or was already, or is empty); kRegistryFailed on the first failure, with
// `failedValue` = hive\keyPath\valueName of that entry (cut to fit);
// kUnexpected on an unexpected failure.
Outcome RegistryQuoter(const Plan& plan, Registry& registry, FixedText<1024>& failedValue,
                       RunRecord& record);

}  // namespace kvr
