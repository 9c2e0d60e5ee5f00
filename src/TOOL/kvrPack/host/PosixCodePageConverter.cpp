#include <iconv.h>

#include <cerrno>

#include "files/CodePageConverter.h"

namespace kvr::pack {
namespace {

// glibc's names of the code pages kvrPack converts; UTF-8 is Linux's own.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 0:
    case 65001:
      return "UTF-8";
    case 932:
      return "CP932";
    case 1252:
      return "CP1252";
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> ConvertOnce(std::string_view text, int from, int to) {
  const char* const fromName = IconvName(from);
  const char* const toName = IconvName(to);
  if (!fromName || !toName) return std::nullopt;
  if (text.empty()) return std::string();
  // UTF-8 to UTF-8 still goes through the converter, which refuses bytes that
  // are not UTF-8.
  iconv_t converter = iconv_open(toName, fromName);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char block[256];
  bool exact = true;
  while (inLeft > 0) {
    char* o = block;
    std::size_t outLeft = sizeof block;
    const std::size_t result = iconv(converter, &in, &inLeft, &o, &outLeft);
    out.append(block, sizeof block - outLeft);
    if (result == static_cast<std::size_t>(-1) ? errno != E2BIG : result != 0) {
      exact = false;  // invalid or incomplete input, or no exact counterpart
      break;
    }
  }
  iconv_close(converter);
  if (!exact) return std::nullopt;
  return out;
}

// A Linux name is bytes: any text names a path as it is.
std::filesystem::path PathOfUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace kvr::pack
