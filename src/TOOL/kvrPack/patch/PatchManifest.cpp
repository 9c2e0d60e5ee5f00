#include "patch/PatchManifest.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "files/FileBytes.h"
#include "files/TextEncoding.h"
#include "settings/SourceManifestFile.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// The manifest's order of the tool's relative paths: folder by folder, as a
// file system lists a tree (a separator comes before every character), the
// same on every host.
bool ListedBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
    return rank(x) < rank(y);
  });
}

// The tool's spelling (relative, with backslashes) of every regular file
// under folder/SET, in the manifest's order.
std::vector<std::string> StoredFiles(const fs::path& folder, bool& failed) {
  std::vector<std::string> files;
  std::error_code error;
  const fs::path set = folder / "SET";
  failed = false;
  if (!fs::is_directory(set, error)) return files;
  // Every path listed starts with `folder` as given, then a separator.
  const std::size_t prefix = Utf8Of(folder / "").size();
  for (fs::recursive_directory_iterator it(set, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file(error)) {
      std::string relative = Utf8Of(it->path()).substr(prefix);
      std::replace(relative.begin(), relative.end(), '/', '\\');
      files.push_back(std::move(relative));
    }
  failed = static_cast<bool>(error);
  std::sort(files.begin(), files.end(), ListedBefore);
  return files;
}

// The line a listed file's hash line has in the manifest text (the size line
// comes just before it); 0 when not found.
int LineOf(const std::string& text, const std::string& toolPath) {
  std::string spelled = toolPath;
  std::replace(spelled.begin(), spelled.end(), '\\', '/');
  int line = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view row(text.data() + start, end - start);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (row.size() > 66 && row.substr(66) == spelled) return line;
    ++line;
    start = end + 1;
  }
  return 0;
}

constexpr char kRefused[] = " (the tool refuses the folder: exit code 5)";

}  // namespace

DigestOnTheWay::DigestOnTheWay(HostPlatform& host) : sha_(host.hashing().startSha256()) {}

void DigestOnTheWay::add(const void* data, std::size_t size) {
  if (sha_ && size > 0 && !sha_->update(data, size)) sha_.reset();
  size_ += size;
}

std::optional<FileDigest> DigestOnTheWay::finish() {
  if (!sha_) return std::nullopt;
  const std::optional<Sha256Digest> hash = sha_->finish();
  if (!hash) return std::nullopt;
  return FileDigest{size_, *hash};
}

std::optional<FileDigest> DigestOfFile(HostPlatform& host, const fs::path& path, FileMode mode) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  DigestOnTheWay digest(host);
  std::vector<char> block(65536);
  for (;;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    ShiftBytes(ShiftOf(mode, ShiftWay::kStore), block.data(), got);
    digest.add(block.data(), got);
    if (got < block.size()) break;
  }
  if (in.bad()) return std::nullopt;
  return digest.finish();
}

bool WritePatchManifest(const fs::path& folder, std::vector<ManifestEntry> stored) {
  std::sort(stored.begin(), stored.end(), [](const ManifestEntry& a, const ManifestEntry& b) {
    return ListedBefore(a.path, b.path);
  });
  return WriteFileBytes(folder / kSourceManifestName, FormatSourceManifest(stored));
}

std::vector<Problem> CheckPatchManifest(HostPlatform& host, const fs::path& folder) {
  std::vector<Problem> problems;
  // Read by the tool's own reader, so the folder is judged by its rules; a
  // folder whose path the seam cannot spell is refused by the folder's check.
  const std::optional<std::string> seamFolder = host.SeamPath(Utf8Of(folder));
  if (!seamFolder) return problems;
  const LoadedManifest loaded = LoadSourceManifest(host.files(), *seamFolder);
  if (loaded.state == ManifestState::kAbsent) {
    problems.push_back({"",
                        std::string("no ") + kSourceManifestName +
                            ": the tool cannot verify the sources (kvrPack build writes it)",
                        Severity::kUntilComplete});
    return problems;
  }
  if (loaded.state == ManifestState::kUnusable) {
    problems.push_back({"", loaded.problem + kRefused, Severity::kError, loaded.line});
    return problems;
  }
  // The text is read again only to name a problem's line.
  std::optional<std::string> text;
  const auto lineOf = [&](const std::string& path) {
    if (!text) text = ReadFileBytes(folder / kSourceManifestName).value_or(std::string());
    return LineOf(*text, path);
  };
  const SourceManifest& manifest = loaded.manifest;
  for (const ManifestEntry& entry : manifest.entries) {
    // The tool looks its sources up by their UTF-8 names: a path in another
    // encoding (the file edited and saved in the PC's code page) names none.
    if (!IsUtf8(entry.path)) {
      problems.push_back({"",
                          "the path is not UTF-8 text (" +
                              WhyNotConvertible(entry.path, TextEncoding::kUtf8) +
                              "): the tool finds no source by this line" + kRefused,
                          Severity::kError, lineOf(entry.path)});
      continue;
    }
    fs::path file = folder;
    std::string part;
    for (char c : entry.path + "\\") {
      if (c != '\\') {
        part += c;
        continue;
      }
      file /= HostPath(part);
      part.clear();
    }
    const std::optional<FileDigest> digest = DigestOfFile(host, file);
    if (!digest)
      problems.push_back({entry.path, std::string("listed but missing") + kRefused,
                          Severity::kError, lineOf(entry.path)});
    else if (digest->size != entry.size || digest->hash != entry.hash)
      problems.push_back({"", DescribeMismatch(entry, digest->size, digest->hash) + kRefused,
                          Severity::kError, lineOf(entry.path)});
  }
  bool failed = false;
  for (const std::string& relative : StoredFiles(folder, failed)) {
    if (!manifest.find(relative))
      problems.push_back({relative, "under SET but not listed (not the folder that was built?)",
                          Severity::kError});
  }
  if (failed) problems.push_back({"SET", "cannot be listed whole", Severity::kError});
  return problems;
}

}  // namespace kvr::pack
