/*
 * Turns settings bytes and ANSI text into text a UTF-8 console can show, falling back to showing
 * each byte when a conversion fails, and quotes names whose fields start or end with a blank.
 */
#include "output/ShownValue.h"

#include <cstdio>
#include <iomanip>

#include "files/TextEncoding.h"

namespace kvr::pack {
namespace {

std::string Escaped(std::string_view text, bool escapeHigh) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // High bytes are escaped only when conversion failed; converted UTF-8 characters pass through
    // whole.
    if (byte < 0x20 || byte == 0x7F || (escapeHigh && byte >= 0x80)) {
      char hex[5];
      // The buffer fits backslash, x, two hex digits and the terminator.
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

ShownValue ShowValue(std::string_view plain, bool raw) {
  if (raw) return ShownValue{std::string(plain), false};
  if (const auto utf8 = ConvertText(plain, TextEncoding::kShiftJis, TextEncoding::kUtf8))
    return ShownValue{Escaped(*utf8, false), false};
  return ShownValue{Escaped(plain, true), true};
}

std::string ShowAnsiText(std::string_view text, int codePage) {
  if (const auto utf8 = ConvertCodePage(text, codePage, kCodePageUtf8)) return *utf8;
  return Escaped(text, true);
}

std::string BlanksVisible(const std::string& shown) {
  // The loop runs to size() inclusive, so a trailing empty field is also visited; empty fields
  // never trigger quoting. For example, in "a, b" the field " b" starts with a blank, so the
  // result is quoted.
  for (std::size_t start = 0; start <= shown.size();) {
    std::size_t end = shown.find(',', start);
    if (end == std::string::npos) end = shown.size();
    if (end > start && (shown[start] == ' ' || shown[end - 1] == ' ')) return '"' + shown + '"';
    start = end + 1;
  }
  return shown;
}

std::string ShownName(std::string_view text) {
  return BlanksVisible(ShowValue(text, false).text);
}

void LabelledLine(std::ostream& out, const std::string& label, const std::string& text) {
  out << std::left << std::setw(14) << label << text << '\n';
}

}  // namespace kvr::pack
