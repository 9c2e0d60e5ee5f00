/*
 * Tells whether a name or relative path can name a file on Windows, and why not when it cannot.
 * WhyNotAWindowsPath splits at either separator and hands each non-empty part to
 * WhyNotAWindowsName. That function checks characters first, then device names through
 * IsDeviceName (upper-cased by AsciiUpper), then a leading space, then a trailing dot or space.
 * IsWindowsOnlyPath separately spots drive and share prefixes.
 */
#include "files/WindowsNames.h"

namespace kvr::pack {
namespace {

// CON, PRN, AUX, NUL, COM1-9, LPT1-9: Windows opens the device whatever
// extension follows and whatever spaces end the stem.
bool IsDeviceName(const std::string& name) {
  // The stem ends at the first dot, or is the whole name when there is none. Trailing spaces are
  // then trimmed, so "con .txt" gives "CON " and then "CON".
  std::string stem = AsciiUpper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Only a stem of exactly four characters ending in 1-9 counts, so "COM0" and "COM10" pass.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string WhyNotAWindowsName(const std::string& name, const std::string& allowed) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is '" + name + "', which names a folder, not a file";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Allowed characters skip only the control and reserved-character checks; the device, space
    // and dot checks below still apply.
    if (allowed.find(c) != std::string::npos) continue;
    if (byte < 0x20) return "has a control character (code " + std::to_string(byte) + ")";
    if (std::string("<>:\"/\\|?*").find(c) != std::string::npos)
      return std::string("has '") + c + "', which Windows does not allow in a name";
  }
  // Comes after the character loop, so a name with a bad character and a device stem reports the
  // character.
  if (IsDeviceName(name))
    return "is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any "
           "extension): it opens the device, never a file";
  // The name is known to be non-empty here, so front() and back() are safe.
  if (name.front() == ' ')
    return "starts with a space, which Windows keeps as part of the name: ' x' is another "
           "name than 'x'";
  if (name.back() == '.' || name.back() == ' ')
    return std::string("ends with ") + (name.back() == '.' ? "a dot" : "a space") +
           ", which Windows removes from a name";
  return std::string();
}

std::string WhyNotAWindowsPath(const std::string& path, const std::string& allowed) {
  std::size_t start = 0;
  // The "<=" test makes the text after the last separator a part too. For "a\b": "a" (0-1), "b"
  // (2-3), then start 4 > 3 stops. A trailing separator yields an empty part, which is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      const std::string why = WhyNotAWindowsName(part, allowed);
      // A path with no separator is reported without the "its part" prefix.
      if (!why.empty()) return (part == path ? "" : "its part '" + part + "' ") + why;
    }
    start = end + 1;
  }
  return std::string();
}

bool IsWindowsOnlyPath(const std::string& path) {
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  // rfind with position 0 only matches at the start, so this is a prefix test.
  return drive || path.rfind("\\\\", 0) == 0;
}

std::string AsciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace kvr::pack
