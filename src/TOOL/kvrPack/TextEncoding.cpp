#include "TextEncoding.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace kvr::pack {

#ifdef _WIN32

namespace {

UINT CodePageOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return CP_UTF8;
    case TextEncoding::kShiftJis:
      return 932;
    case TextEncoding::kAnsi:
      return GetACP();
  }
  return CP_UTF8;
}

std::optional<std::string> ConvertOnce(std::string_view text, TextEncoding from, TextEncoding to) {
  if (text.empty()) return std::string();
  const UINT fromPage = CodePageOf(from);
  const UINT toPage = CodePageOf(to);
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

}  // namespace

#else

namespace {

const char* IconvName(TextEncoding encoding) {
  return encoding == TextEncoding::kShiftJis ? "CP932" : "UTF-8";
}

std::optional<std::string> ConvertOnce(std::string_view text, TextEncoding from, TextEncoding to) {
  if (text.empty()) return std::string();
  // UTF-8 to UTF-8 still goes through the converter, which refuses bytes that
  // are not UTF-8.
  iconv_t converter = iconv_open(IconvName(to), IconvName(from));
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

}  // namespace

#endif

std::optional<std::string> ConvertText(std::string_view text, TextEncoding from, TextEncoding to) {
  std::optional<std::string> converted = ConvertOnce(text, from, to);
  if (!converted || from == to) return converted;
  const std::optional<std::string> back = ConvertOnce(*converted, to, from);
  if (!back || *back != text) return std::nullopt;
  return converted;
}

bool IsUtf16(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes) {
  if (!IsUtf16(bytes) || bytes.size() % 2 != 0) return std::nullopt;
  const bool littleEndian = bytes[0] == '\xFF';
  const auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return littleEndian ? static_cast<std::uint32_t>(a | (b << 8))
                        : static_cast<std::uint32_t>((a << 8) | b);
  };
  std::string out;
  for (std::size_t at = 2; at < bytes.size(); at += 2) {
    std::uint32_t code = unit(at);
    if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (at + 4 > bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace kvr::pack
