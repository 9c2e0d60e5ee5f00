/*
 * Checks the first key of a registry path against what Windows can hold right below
 * HKEY_LOCAL_MACHINE or HKEY_USERS, and says why no PC, or not every PC, has it. Every other hive
 * passes unchecked, and the first key is compared in upper case, so letter case does not count.
 */
#include "patch/RegistryRoots.h"

#include <algorithm>

#include "files/WindowsNames.h"

namespace kvr::pack {
namespace {

// The hives Windows loads below HKEY_LOCAL_MACHINE (some only at times).
constexpr const char* kMachineKeys[] = {"SOFTWARE",    "SYSTEM",     "HARDWARE", "SAM",  "SECURITY",
                                        "BCD00000000", "COMPONENTS", "DRIVERS",  "ELAM", "SCHEMA"};

}  // namespace

std::optional<RootProblem> WhyNoPcHasKey(const std::string& hive, const std::string& keyPath) {
  const bool machine = hive == "HKEY_LOCAL_MACHINE", users = hive == "HKEY_USERS";
  if (!machine && !users) return std::nullopt;
  // The first key is everything before the first backslash, or the whole path when there is none;
  // an empty path, or one starting with '\\', leaves it empty.
  const std::string firstKey = keyPath.substr(0, keyPath.find('\\'));
  const std::string first = AsciiUpper(firstKey);
  if (first.empty())
    return RootProblem{hive + " itself holds no values: name the key below it (exit code 6)"};
  if (machine) {
    if (std::find(std::begin(kMachineKeys), std::end(kMachineKeys), first) !=
        std::end(kMachineKeys))
      return std::nullopt;
    return RootProblem{
        "HKEY_LOCAL_MACHINE holds only the system's own keys (SOFTWARE, SYSTEM, "
        "HARDWARE, SAM, SECURITY, ...): no PC has '" +
        firstKey +
        "' there, so the tool cannot open the key (exit code 6); a product's keys "
        "are under SOFTWARE"};
  }
  if (first == ".DEFAULT") return std::nullopt;
  // The upper-cased name is tested for the S-1- prefix. Such a key does exist on some PC, for one
  // user, so it gets a warning rather than an error.
  if (first.rfind("S-1-", 0) == 0)
    return RootProblem{"HKEY_USERS\\" + firstKey +
                           " is one user's profile, by its security identifier: other PCs and "
                           "other users have other identifiers, so the key is missing there "
                           "(exit code 6)",
                       Severity::kWarning};
  return RootProblem{
      "HKEY_USERS holds one key per loaded user profile, named by its security "
      "identifier (S-1-5-...) or .DEFAULT: no PC has '" +
      firstKey +
      "' there, so the tool cannot open the key (exit code 6); use "
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\..."};
}

}  // namespace kvr::pack
