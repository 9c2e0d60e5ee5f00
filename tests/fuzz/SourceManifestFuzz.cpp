// The source manifest's parser on arbitrary bytes (the tool reads the file
// from a patch folder that may arrive damaged). Whatever parses must be
// written back by the formatter to text that parses to the same entries, and
// every refusal must name a line of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/SourceManifest.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameEntries(std::vector<kvr::ManifestEntry> a, std::vector<kvr::ManifestEntry> b) {
  const auto byPath = [](const kvr::ManifestEntry& x, const kvr::ManifestEntry& y) {
    return x.path < y.path;
  };
  std::sort(a.begin(), a.end(), byPath);
  std::sort(b.begin(), b.end(), byPath);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].hash != b[i].hash) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kvr::ManifestParse parsed = kvr::ParseSourceManifest(text);
  if (!parsed.manifest) {
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    Require(parsed.line >= 1 && parsed.line <= lines && !parsed.error.empty());
    return 0;
  }
  for (const kvr::ManifestEntry& entry : parsed.manifest->entries) {
    Require(parsed.manifest->find(entry.path) == &entry);
    // Under SET\, spelled with backslashes only.
    Require(entry.path.size() > 4 && entry.path[3] == '\\' &&
            entry.path.find('/') == std::string::npos);
  }
  const std::string again = kvr::FormatSourceManifest(parsed.manifest->entries);
  const kvr::ManifestParse reparsed = kvr::ParseSourceManifest(again);
  Require(reparsed.manifest && SameEntries(reparsed.manifest->entries, parsed.manifest->entries));
  Require(kvr::FormatSourceManifest(reparsed.manifest->entries) == again);
  return 0;
}
