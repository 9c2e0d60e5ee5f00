#include "settings/SourceManifest.h"

#include <algorithm>
#include <set>

namespace kvr {
namespace {

constexpr std::string_view kSizePrefix = "# size ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string CaseBlindKey(std::string_view path) {
  std::string key(path);
  std::transform(key.begin(), key.end(), key.begin(), AsciiUpper);
  return key;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Sha256Digest> DigestOfHex(std::string_view hex) {
  Sha256Digest digest{};
  if (hex.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::optional<std::uint64_t> DecimalOf(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;  // 19 digits always fit
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The tool's spelling of a manifest path, or the empty text with `why` set.
std::string ToolPath(std::string_view path, std::string& why) {
  if (path.size() < 4 || CaseBlindKey(path.substr(0, 4)) != "SET/") {
    why = "the path is not under SET/";
    return std::string();
  }
  std::string spelled;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") {
      why = "the path has an empty, \".\" or \"..\" part";
      return std::string();
    }
    for (char c : part)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
        why = "the path holds a backslash or a control character";
        return std::string();
      }
    if (!spelled.empty()) spelled += '\\';
    spelled += part;
    if (slash == std::string_view::npos) return spelled;
    start = slash + 1;
  }
}

ManifestParse Malformed(int line, std::string text) {
  ManifestParse result;
  result.line = line;
  result.error = std::move(text);
  return result;
}

}  // namespace

bool SameManifestPath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

const ManifestEntry* SourceManifest::find(std::string_view relativePath) const {
  for (const ManifestEntry& entry : entries)
    if (SameManifestPath(entry.path, relativePath)) return &entry;
  return nullptr;
}

ManifestParse ParseSourceManifest(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  SourceManifest manifest;
  std::set<std::string> seen;
  std::uint64_t pendingSize = 0;
  int pendingLine = 0;  // the line of a size not yet followed by its hash line; 0 when none
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.substr(0, kSizePrefix.size()) == kSizePrefix) {
      if (pendingLine) return Malformed(pendingLine, "a size line without its file's line");
      const std::optional<std::uint64_t> size = DecimalOf(line.substr(kSizePrefix.size()));
      if (!size) return Malformed(number, "the size is not a decimal number of bytes");
      pendingSize = *size;
      pendingLine = number;
      continue;
    }
    if (line.empty() || line.front() == '#') continue;

    // <64 hex digits> ' ' (' ' | '*') <path>
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
      return Malformed(number, "not \"<SHA-256 in 64 hex digits>  <path>\"");
    const std::optional<Sha256Digest> hash = DigestOfHex(line.substr(0, 64));
    if (!hash) return Malformed(number, "the SHA-256 is not 64 hex digits");
    std::string why;
    std::string path = ToolPath(line.substr(66), why);
    if (path.empty()) return Malformed(number, why);
    if (!pendingLine) return Malformed(number, "no \"# size N\" line before it");
    if (!seen.insert(CaseBlindKey(path)).second)
      return Malformed(number, "the path is listed twice");
    manifest.entries.push_back({std::move(path), pendingSize, *hash});
    pendingLine = 0;
  }
  if (pendingLine) return Malformed(pendingLine, "a size line without its file's line");
  ManifestParse result;
  result.manifest = std::move(manifest);
  return result;
}

std::string FormatSourceManifest(std::vector<ManifestEntry> entries) {
  for (ManifestEntry& entry : entries)
    std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  std::string text =
      "# The sources of this patch folder, each with its size in bytes and its SHA-256.\n"
      "# Check them in this folder with: sha256sum -c " +
      std::string(kSourceManifestName) + "\n";
  for (const ManifestEntry& entry : entries) {
    text += std::string(kSizePrefix) + std::to_string(entry.size) + "\n";
    text += HexOfDigest(entry.hash) + "  " + entry.path + "\n";
  }
  return text;
}

std::string HexOfDigest(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::string DescribeMismatch(const ManifestEntry& expected, std::uint64_t foundSize,
                             const Sha256Digest& foundHash) {
  return expected.path + ": " + std::to_string(expected.size) + " bytes, SHA-256 " +
         HexOfDigest(expected.hash) + " expected; " + std::to_string(foundSize) +
         " bytes, SHA-256 " + HexOfDigest(foundHash) + " found";
}

}  // namespace kvr
