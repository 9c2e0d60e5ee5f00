// Machine-readable output: texts written as JSON strings, and objects and
// arrays built member by member. kvrPack's texts are UTF-8, which JSON carries
// as it is; quotes, backslashes and control characters are escaped. Every
// document is valid UTF-8 whatever reaches it: a byte that is not part of a
// well-formed UTF-8 character (a name in a PC's code page that slipped past
// its conversion) is written as the four characters \xNN, as kvrPack shows
// bytes that are not text elsewhere, so the reader sees it instead of failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr::pack {

// The length of the well-formed UTF-8 character at text[at], or 0 when the
// bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included).
inline std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    const std::size_t length = Utf8CharLength(text, at);
    char escaped[8];
    if (length == 0) {
      std::snprintf(escaped, sizeof escaped, "\\\\x%02X", byte);
      out += escaped;
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
    at += length;
  }
  return out + "\"";
}

// A JSON object whose members keep the order they were added in.
class JsonObject {
 public:
  JsonObject& Text(std::string_view name, std::string_view value) {
    return Json(name, JsonString(value));
  }
  JsonObject& Number(std::string_view name, std::int64_t value) {
    return Json(name, std::to_string(value));
  }
  JsonObject& Bool(std::string_view name, bool value) {
    return Json(name, value ? "true" : "false");
  }
  // A member whose value is JSON already: an object, an array or null.
  JsonObject& Json(std::string_view name, std::string value) {
    members_.emplace_back(JsonString(name), std::move(value));
    return *this;
  }

  // {"a": 1, "b": 2} on one line.
  std::string Inline() const {
    std::string out = "{";
    for (const auto& [name, value] : members_)
      out += (out.size() > 1 ? ", " : "") + name + ": " + value;
    return out + "}";
  }
  // A whole document: one member a line, and a line end after it.
  std::string Document() const {
    std::string out = "{";
    for (const auto& [name, value] : members_)
      out += (out.size() > 1 ? ",\n  " : "\n  ") + name + ": " + value;
    return out + "\n}\n";
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// A member array of a document: one item a line.
inline std::string JsonArray(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? ",\n    " : "\n    ") + item;
  return out + "\n  ]";
}

}  // namespace kvr::pack
