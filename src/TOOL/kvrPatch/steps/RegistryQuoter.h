// Fourth apply step: put double quotes around the listed registry values.
#pragma once

#include <optional>
#include <string_view>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// The root key a hive name stands for: the four names, exact and
// case-sensitive; nullopt for any other text.
std::optional<RootKey> RootKeyNamed(std::string_view hive);

// Looks at every handled entry without writing anything (EntryRules'
// PreflightValue): kSuccess, or kRegistryFailed with `failedValue` = hive\keyPath\valueName of
// the first that could not be quoted, told in the record.
Outcome PreflightRegistry(const RunContext& context, Registry& registry,
                          FixedText<1024>& failedValue, RunRecord& record);

// kSuccess when every handled entry is quoted (or was already, or is empty);
// kRegistryFailed on
// the first failure, with `failedValue` = hive\keyPath\valueName of that
// entry (cut to fit); -1 unexpected.
Outcome RegistryQuoter(const RunContext& context, Registry& registry, FixedText<1024>& failedValue,
                       RunRecord& record);

}  // namespace kvr
