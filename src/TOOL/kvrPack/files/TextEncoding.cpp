/*
 * Names code pages and converts text between them on top of the host's ConvertOnce.
 * ConvertCodePage is the checked conversion, converting and then back, and ConvertText, IsUtf8 and
 * WhyNotConvertible all go through it. UTF-16 with a byte order mark is decoded here by hand, and
 * WhyNotConvertible walks text one character at a time to name the first that fails.
 */
#include "files/TextEncoding.h"

#include <cstdint>
#include <cstdio>

#include "files/CodePageConverter.h"

namespace kvr::pack {

namespace {

// kAnsi maps to 0, which ConvertOnce takes as the host's ANSI code page; a value outside the enum
// falls back to UTF-8.
int CodePageOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return kCodePageUtf8;
    case TextEncoding::kShiftJis:
      return kCodePageJapanese;
    case TextEncoding::kAnsi:
      return 0;
  }
  return kCodePageUtf8;
}

}  // namespace

bool IsNameCodePage(int codePage) {
  return codePage == kCodePageJapanese || codePage == kCodePageWestern;
}

std::string CodePageName(int codePage) {
  const char* const language = codePage == kCodePageJapanese  ? " (Japanese)"
                               : codePage == kCodePageWestern ? " (Western European)"
                                                              : "";
  return std::to_string(codePage) + language;
}

std::optional<std::string> ConvertCodePage(std::string_view text, int from, int to) {
  std::optional<std::string> converted = ConvertOnce(text, from, to);
  // With from equal to to, the single pass, which already refuses invalid bytes, is the answer.
  if (!converted || from == to) return converted;
  // The round trip must give the input back byte for byte, so a best-fit mapping that converts one
  // way but not back is refused.
  const std::optional<std::string> back = ConvertOnce(*converted, to, from);
  if (!back || *back != text) return std::nullopt;
  return converted;
}

std::optional<std::string> ConvertText(std::string_view text, TextEncoding from, TextEncoding to) {
  return ConvertCodePage(text, CodePageOf(from), CodePageOf(to));
}

bool IsUtf8(std::string_view text) {
  return ConvertText(text, TextEncoding::kUtf8, TextEncoding::kUtf8).has_value();
}

bool IsUtf16(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes) {
  // An odd length leaves half a code unit and is refused; the mark itself is skipped and never
  // reaches the output.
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
      // A high surrogate needs a following low one, and a lone low one is refused: D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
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

std::string WhyNotConvertible(std::string_view utf8, TextEncoding to, int codePage) {
  const auto converts = [&](std::string_view piece) {
    return codePage ? ConvertCodePage(piece, kCodePageUtf8, codePage).has_value()
                    : ConvertText(piece, TextEncoding::kUtf8, to).has_value();
  };
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    // Length comes from the lead byte alone; a piece running past the end is cut short by substr
    // and then fails the UTF-8 check.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view piece = utf8.substr(at, length);
    if (!ConvertText(piece, TextEncoding::kUtf8, TextEncoding::kUtf8)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", lead);
      return std::string("byte ") + hex + " at " + std::to_string(at + 1) + " is not UTF-8";
    }
    if (!converts(piece)) {
      // The lead byte keeps its low 0x7F >> length bits, 0x1F for two bytes, so C3 A9 gives (0x03
      // << 6) | 0x29 = U+00E9.
      std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k)
        point = (point << 6) | (static_cast<unsigned char>(piece[k]) & 0x3F);
      char code[12];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
      return "'" + std::string(piece) + "' (" + code + ") has no counterpart in " +
             (codePage ? "code page " + CodePageName(codePage) : std::string("Shift-JIS"));
    }
    at += length;
  }
  // Reached when every character converts on its own but the whole text did not.
  return "a character does not convert back to the same text";
}

}  // namespace kvr::pack
