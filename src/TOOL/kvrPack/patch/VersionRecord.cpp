#include "patch/VersionRecord.h"

#include <cstdint>
#include <optional>

namespace kvr::pack {

namespace {

// The UTF-16LE text of `ascii`, with its terminating 0 when `terminated`.
std::string Utf16Le(const std::string& ascii, bool terminated) {
  std::string units;
  for (const char c : ascii + (terminated ? std::string(1, '\0') : std::string()))
    units += std::string{c, '\0'};
  return units;
}

// The value of one string of a version record: the key's UTF-16 name, 0
// units of padding, then the value up to its 0 unit; nullopt when absent.
std::optional<std::string> VersionString(const std::string& bytes, const std::string& key) {
  std::size_t at = bytes.find(Utf16Le(key, true));
  if (at == std::string::npos) return std::nullopt;
  at += Utf16Le(key, true).size();
  while (at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == '\0') at += 2;
  std::string value;
  for (; at + 1 < bytes.size() && (bytes[at] != '\0' || bytes[at + 1] != '\0'); at += 2)
    value += bytes[at + 1] == '\0' ? bytes[at] : '?';
  return value;
}

}  // namespace

bool IsWindowsExecutable(const std::string& bytes) {
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return false;
  std::uint32_t at = 0;
  for (int i = 3; i >= 0; --i) at = (at << 8) | static_cast<unsigned char>(bytes[0x3C + i]);
  return at <= bytes.size() - 4 && bytes.compare(at, 4, std::string("PE\0\0", 4)) == 0;
}

std::string WhyNotTheTool(const std::string& bytes) {
  if (!IsWindowsExecutable(bytes)) return "not a Windows program (kvrPatch.exe is)";
  const std::optional<std::string> name = VersionString(bytes, "FileDescription");
  if (!name) return "a Windows program without a version record naming it kvrPatch";
  if (*name != "kvrPatch") return "not kvrPatch: its version record names it '" + *name + "'";
  return std::string();
}

}  // namespace kvr::pack
