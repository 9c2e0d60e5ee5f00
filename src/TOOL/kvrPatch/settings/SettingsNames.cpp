#include "settings/SettingsNames.h"

#include <limits>

#include "settings/ProfileText.h"

namespace kvr {

std::string NumberedKey(std::string_view stem, std::int64_t n) {
  return std::string(stem) + std::to_string(n);
}

std::int32_t KeyNumber(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || !SameProfileName(name.substr(0, stem.size()), stem)) return 0;
  const std::string_view digits = name.substr(stem.size());
  if (digits[0] == '0') return 0;
  std::int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    // A count never exceeds 2147483647, so a larger number is never read.
    if (n > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(n);
}

}  // namespace kvr
