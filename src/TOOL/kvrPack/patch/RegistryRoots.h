// The keys right below a hive are not free to choose: HKEY_LOCAL_MACHINE
// holds the system's own hives only, HKEY_USERS one key per loaded user
// profile, named by its security identifier. A key path whose first key no PC
// has can never be opened, so every run of the tool ends with exit code 6.
#pragma once

#include <optional>
#include <string>

#include "patch/Problem.h"

namespace kvr::pack {

struct RootProblem {
  std::string text;
  Severity severity = Severity::kError;
};

// Why no PC (or not every PC) has `keyPath` under `hive`; nullopt when its
// first key can be there. Letter case does not count, as in the registry.
std::optional<RootProblem> WhyNoPcHasKey(const std::string& hive, const std::string& keyPath);

}  // namespace kvr::pack
