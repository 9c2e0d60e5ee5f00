#include "settings/OnePassProfile.h"

#include <memory>
#include <string_view>
#include <vector>

namespace kvr {
namespace {

// A byte the one pass leaves to the profile functions.
bool IsPlainTextByte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte != 0 && byte < 0x80;
}

// The index of the file's lines, or nullopt when it is not plain text or
// cannot be read whole.
std::optional<ProfileIndex> Index(Files& files, const std::string& path) {
  // Read sharing others' reads: another copy of the tool loading the same
  // file at the same moment must not find it locked and read it as missing.
  // And sharing its deletion: a run's level stamp, moving its new copy over
  // the install information meanwhile, is not refused by this read.
  const Result<std::unique_ptr<ReadableFile>> file = files.openReadShared(path.c_str());
  if (!file) return std::nullopt;
  ProfileIndex index;
  std::vector<char> block(64 * 1024);
  std::string line;  // the line read so far, without its LF
  for (;;) {
    const Result<std::size_t> got = file->read(block.data(), block.size());
    if (!got) return std::nullopt;
    if (*got == 0) break;
    std::string_view rest(block.data(), *got);
    for (char c : rest)
      if (!IsPlainTextByte(c) && c != '\n') return std::nullopt;
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      line.append(rest.substr(0, lf));
      if (lf == std::string_view::npos) break;
      // A CR counts only right before the LF.
      if (!line.empty() && line.find('\r') < line.size() - 1) return std::nullopt;
      index.addLine(line);
      line.clear();
      rest.remove_prefix(lf + 1);
    }
  }
  if (line.find('\r') != std::string::npos) return std::nullopt;
  if (!line.empty()) index.addLine(line);
  return index;
}

}  // namespace

const std::optional<ProfileIndex>& OnePassProfile::IndexOf(const std::string& path) {
  auto found = files_read_.find(path);
  if (found == files_read_.end()) found = files_read_.emplace(path, Index(files_, path)).first;
  return found->second;
}

bool OnePassProfile::indexed(const char* path) {
  return path != nullptr && IndexOf(path).has_value();
}

std::string OnePassProfile::read(const char* section, const char* key, const char* path) {
  if (!section || !key || !path) return profile_.read(section, key, path);
  const std::optional<ProfileIndex>& index = IndexOf(path);
  return index ? index->value(section, key) : profile_.read(section, key, path);
}

Result<void> OnePassProfile::write(const char* section, const char* key, const char* value,
                                   const char* path) {
  if (path) files_read_.erase(path);  // read again at the next read
  return profile_.write(section, key, value, path);
}

}  // namespace kvr
