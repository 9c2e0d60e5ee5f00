/*
 * Converts text between Windows code pages by way of UTF-16, and between UTF-8 strings and
 * filesystem paths. ConvertOnce decodes strictly and re-encodes, returning nullopt when the input
 * is invalid in its page or a character has no exact counterpart in the target. PathOfUtf8 and
 * Utf8OfPath give an empty result when the API reports failure. Each conversion calls the API
 * twice: first with no buffer to learn the length, then to fill a buffer of that size.
 */
#include <windows.h>

#include "files/CodePageConverter.h"

namespace kvr::pack {
namespace {

UINT SystemCodePage(int codePage) {
  // 0 stands for the ANSI code page GetACP reports; any other value is used as the page number.
  return codePage == 0 ? GetACP() : static_cast<UINT>(codePage);
}

}  // namespace

std::optional<std::string> ConvertOnce(std::string_view text, int from, int to) {
  // The API fails on zero-length input, so an empty text is answered at once as an empty string
  // and not as a failure.
  if (text.empty()) return std::string();
  const UINT fromPage = SystemCodePage(from);
  const UINT toPage = SystemCodePage(to);
  const int inLength = static_cast<int>(text.size());
  const int wideLength =
      MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text.data(), inLength, nullptr, 0);
  // With MB_ERR_INVALID_CHARS, a byte sequence that is invalid in the source page makes the sizing
  // call return 0, so bad input yields nullopt.
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text.data(), inLength, wide.data(),
                      wideLength);

  // UTF-8 represents every character; for the others a default character
  // means the text had no exact counterpart.
  const bool toUtf8 = toPage == CP_UTF8;
  // For CP_UTF8 the flags must be 0 and the used-default pointer null, or the call fails.
  const DWORD flags = toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const usedDefaultOut = toUtf8 ? nullptr : &usedDefault;
  const int outLength = WideCharToMultiByte(toPage, flags, wide.data(), wideLength, nullptr, 0,
                                            nullptr, usedDefaultOut);
  // The flag is read after the sizing call; for example, a character missing from the target page
  // sets it and gives nullopt.
  if (outLength <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<std::size_t>(outLength), '\0');
  WideCharToMultiByte(toPage, flags, wide.data(), wideLength, out.data(), outLength, nullptr,
                      usedDefaultOut);
  return out;
}

std::filesystem::path PathOfUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::filesystem::path();
  const int inLength = static_cast<int>(utf8.size());
  // Without MB_ERR_INVALID_CHARS a byte that is not UTF-8 becomes U+FFFD.
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
  if (wideLength <= 0) return std::filesystem::path();
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, wide.data(), wideLength);
  return std::filesystem::path(std::move(wide));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return std::string();
  const int inLength = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
  // A failed conversion yields the same empty string as an empty path.
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace kvr::pack
