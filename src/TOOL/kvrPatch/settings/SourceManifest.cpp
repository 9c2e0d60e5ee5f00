#include "settings/SourceManifest.h"

#include <algorithm>

namespace kvr {
namespace {

constexpr std::string_view kSizePrefix = "# size ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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
  if (path.size() < 4 || ManifestPathKey(path.substr(0, 4)) != "SET/") {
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

}  // namespace

bool SameManifestPath(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string ManifestPathKey(std::string_view path) {
  std::string key(path);
  std::transform(key.begin(), key.end(), key.begin(), AsciiUpper);
  return key;
}

const ManifestEntry* SourceManifest::find(std::string_view relativePath) const {
  if (index_.size() != entries.size()) {
    index_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
      index_.emplace(ManifestPathKey(entries[i].path), i);  // the first of a path counts
  }
  const auto found = index_.find(ManifestPathKey(relativePath));
  return found == index_.end() ? nullptr : &entries[found->second];
}

void SourceManifestParser::fail(int line, std::string why) {
  if (failed_) return;
  failed_.emplace();
  failed_->line = line;
  failed_->error = std::move(why);
}

void SourceManifestParser::line(std::string_view line, bool cut) {
  if (failed_) return;
  ++number_;
  if (number_ == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    line.remove_prefix(kByteOrderMark.size());
  if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);

  if (line.substr(0, kSizePrefix.size()) == kSizePrefix) {
    if (pendingLine_) return fail(pendingLine_, "a size line without its file's line");
    const std::optional<std::uint64_t> size =
        cut ? std::nullopt : DecimalOf(line.substr(kSizePrefix.size()));
    if (!size) return fail(number_, "the size is not a decimal number of bytes");
    pendingSize_ = *size;
    pendingLine_ = number_;
    return;
  }
  if (line.empty() || line.front() == '#') return;
  if (cut)
    return fail(number_, "longer than " + std::to_string(kManifestLineMaxBytes) +
                             " bytes, which no path is");

  // <64 hex digits> ' ' (' ' | '*') <path>
  if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
    return fail(number_, "not \"<SHA-256 in 64 hex digits>  <path>\"");
  const std::optional<Sha256Digest> hash = DigestOfHex(line.substr(0, 64));
  if (!hash) return fail(number_, "the SHA-256 is not 64 hex digits");
  std::string why;
  std::string path = ToolPath(line.substr(66), why);
  if (path.empty()) return fail(number_, why);
  if (!pendingLine_) return fail(number_, "no \"# size N\" line before it");
  if (!seen_.insert(ManifestPathKey(path)).second) return fail(number_, "the path is listed twice");
  manifest_.entries.push_back({std::move(path), pendingSize_, *hash});
  pendingLine_ = 0;
}

ManifestParse SourceManifestParser::finish() {
  if (pendingLine_) fail(pendingLine_, "a size line without its file's line");
  if (failed_) return std::move(*failed_);
  ManifestParse result;
  result.manifest = std::move(manifest_);
  return result;
}

ManifestParse ParseSourceManifest(std::string_view text) {
  SourceManifestParser parser;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool cut = line.size() > kManifestLineMaxBytes;
    parser.line(cut ? line.substr(0, kManifestLineMaxBytes) : line, cut);
  }
  return parser.finish();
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
