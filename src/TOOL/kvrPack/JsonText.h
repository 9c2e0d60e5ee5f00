// Machine-readable output: texts written as JSON strings, and objects and
// arrays built member by member. kvrPack's texts are UTF-8, which JSON carries
// as it is; quotes, backslashes and control characters are escaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr::pack {

inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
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
