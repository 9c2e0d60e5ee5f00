#include <windows.h>

#include "CodePageConverter.h"

namespace kvr::pack {
namespace {

UINT SystemCodePage(int codePage) {
  return codePage == 0 ? GetACP() : static_cast<UINT>(codePage);
}

}  // namespace

std::optional<std::string> ConvertOnce(std::string_view text, int from, int to) {
  if (text.empty()) return std::string();
  const UINT fromPage = SystemCodePage(from);
  const UINT toPage = SystemCodePage(to);
  const int inLength = static_cast<int>(text.size());
  const int wideLength =
      MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text.data(), inLength, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, text.data(), inLength, wide.data(),
                      wideLength);

  // UTF-8 represents every character; for the others a default character
  // means the text had no exact counterpart.
  const bool toUtf8 = toPage == CP_UTF8;
  const DWORD flags = toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const usedDefaultOut = toUtf8 ? nullptr : &usedDefault;
  const int outLength = WideCharToMultiByte(toPage, flags, wide.data(), wideLength, nullptr, 0,
                                            nullptr, usedDefaultOut);
  if (outLength <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<std::size_t>(outLength), '\0');
  WideCharToMultiByte(toPage, flags, wide.data(), wideLength, out.data(), outLength, nullptr,
                      usedDefaultOut);
  return out;
}

}  // namespace kvr::pack
