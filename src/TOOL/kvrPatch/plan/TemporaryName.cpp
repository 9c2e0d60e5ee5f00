#include "plan/TemporaryName.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kvr {
namespace {

constexpr std::size_t kMaxPlainPath = 259;

// FNV-1a over the path with ASCII letters folded, so that two spellings of
// one destination share their temporary names.
std::uint32_t NameHash(const char* path) {
  std::uint32_t hash = 2166136261u;
  for (const char* p = path; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

}  // namespace

std::size_t FolderLength(const char* path, Process& process) {
  std::size_t folder = 0;
  for (std::size_t at = 0; path[at];) {
    if (path[at] == '\\') folder = at;
    const std::size_t step = process.charLength(path + at);
    at += step == 0 ? 1 : step;
  }
  return folder;
}

std::optional<TemporaryPath> TemporaryPathOf(const char* destination, int n, Process& process) {
  const std::size_t folder = FolderLength(destination, process);
  if (folder == 0 || n < 0 || n >= kTemporaryNames) return std::nullopt;
  // Twenty bits of the hash: the names stay short, and the ten names of one
  // hash serve destinations of one folder whose hashes meet.
  char name[24];
  std::snprintf(name, sizeof name, "\\~kvr%05X%d.tmp",
                static_cast<unsigned>(NameHash(destination) & 0xFFFFFu), n);
  // The system's ANSI calls take no long-path form: the name fits the
  // classic limit or there is none.
  TemporaryPath path;
  if (folder + std::strlen(name) > kMaxPlainPath ||
      !path.assign(std::string_view(destination, folder)) || !path.append(name))
    return std::nullopt;
  return path;
}

}  // namespace kvr
