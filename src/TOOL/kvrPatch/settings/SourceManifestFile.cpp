#include "settings/SourceManifestFile.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kvr {

std::string LoadedManifest::described() const {
  return line > 0 ? "line " + std::to_string(line) + ": " + problem : problem;
}

LoadedManifest LoadSourceManifest(Files& files, const std::string& toolDir) {
  LoadedManifest loaded;
  loaded.path = toolDir + "\\" + kSourceManifestName;
  const Result<std::uint32_t> attributes = files.attributes(loaded.path.c_str());
  if (!attributes) {
    const std::uint32_t code = attributes.error();
    if (error::IsNotFound(code)) return loaded;
    loaded.state = ManifestState::kUnusable;
    loaded.problem = "cannot be read (" + std::to_string(code) + ")";
    return loaded;
  }
  loaded.state = ManifestState::kUnusable;
  if (*attributes & kAttributeDirectory) {
    loaded.problem = "is a folder";
    return loaded;
  }
  const Result<std::unique_ptr<ReadableFile>> file = files.openRead(loaded.path.c_str());
  if (!file) {
    loaded.problem = "cannot be read (" + std::to_string(file.error()) + ")";
    return loaded;
  }
  // Read in blocks and parsed a line at a time: memory grows with the
  // entries, never with the file's length.
  SourceManifestParser parser;
  std::vector<char> block(64 * 1024);
  std::string line;
  bool cut = false;
  for (;;) {
    const Result<std::size_t> got = file->read(block.data(), block.size());
    if (!got) {
      loaded.problem = "cannot be read (" + std::to_string(got.error()) + ")";
      return loaded;
    }
    if (*got == 0) break;
    std::string_view rest(block.data(), *got);
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view piece = rest.substr(0, lf);
      const std::size_t room = kManifestLineMaxBytes - std::min(line.size(), kManifestLineMaxBytes);
      line.append(piece.substr(0, room));
      cut = cut || piece.size() > room;
      if (lf == std::string_view::npos) break;
      parser.line(line, cut);
      line.clear();
      cut = false;
      rest.remove_prefix(lf + 1);
    }
  }
  if (!line.empty() || cut) parser.line(line, cut);
  ManifestParse parsed = parser.finish();
  if (!parsed.manifest) {
    loaded.problem = std::move(parsed.error);
    loaded.line = parsed.line;
    return loaded;
  }
  loaded.state = ManifestState::kPresent;
  loaded.manifest = std::move(*parsed.manifest);
  return loaded;
}

const ManifestEntry* FindSource(const SourceManifest& manifest, Process& process,
                                const std::string& relativePath) {
  const std::optional<std::string> utf8 = process.utf8Of(relativePath);
  return utf8 ? manifest.find(*utf8) : nullptr;
}

std::vector<const ManifestEntry*> UnnamedSources(const SourceManifest& manifest, Process& process,
                                                 const std::string& folder,
                                                 const std::vector<std::string>& named) {
  std::unordered_set<std::string> namedKeys;
  for (const std::string& path : named)
    if (std::optional<std::string> utf8 = process.utf8Of(path))
      namedKeys.insert(ManifestPathKey(*utf8));
  const std::optional<std::string> prefix = process.utf8Of(folder + "\\");
  std::vector<const ManifestEntry*> unnamed;
  if (!prefix) return unnamed;
  for (const ManifestEntry& entry : manifest.entries) {
    const std::string_view path = entry.path;
    if (path.size() <= prefix->size() || !SameManifestPath(path.substr(0, prefix->size()), *prefix))
      continue;
    if (!namedKeys.count(ManifestPathKey(path))) unnamed.push_back(&entry);
  }
  return unnamed;
}

SourceCheck::SourceCheck(Hashing& hashing, const ManifestEntry* expected)
    : expected_(expected), sha_(expected ? hashing.startSha256() : nullptr) {
  failed_ = expected && !sha_;
}

void SourceCheck::add(const void* data, std::size_t size) {
  size_ += size;
  if (sha_ && !failed_ && size > 0) failed_ = !sha_->update(data, size);
}

std::optional<std::string> SourceCheck::mismatch(const std::string& relativePath) {
  if (!expected_) return relativePath + ": not listed in " + kSourceManifestName;
  std::optional<Sha256Digest> found;
  if (!failed_ && sha_) found = sha_->finish();
  sha_.reset();
  if (!found) return relativePath + ": its SHA-256 could not be computed";
  if (size_ == expected_->size && *found == expected_->hash) return std::nullopt;
  return DescribeMismatch(*expected_, size_, *found);
}

}  // namespace kvr
