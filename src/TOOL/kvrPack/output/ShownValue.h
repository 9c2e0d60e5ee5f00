// A settings value's plain bytes, as a UTF-8 console can show them.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace kvr::pack {

struct ShownValue {
  std::string text;
  bool notShiftJis = false;  // the bytes are not Shift-JIS text: shown byte by byte
};

// Shift-JIS converted to UTF-8, control characters and (when the bytes are
// not Shift-JIS) every byte above 127 written as \xNN, so nothing is hidden.
// With `raw`, the bytes as they are.
ShownValue ShowValue(std::string_view plain, bool raw);

// A text of the PC's ANSI code page `codePage` (a seam path, or a part of
// one, that the host does not spell itself) as UTF-8; a byte that is not
// text of that code page as \xNN.
std::string ShowAnsiText(std::string_view text, int codePage);

// `shown` in double quotes when it, or a comma-separated field of it, starts
// or ends with a blank, so that the blank can be seen (the tool keeps it).
std::string BlanksVisible(const std::string& shown);

// A name from the settings (a value's name, a path), shown as ShowValue
// shows it with its blanks made visible.
std::string ShownName(std::string_view text);

// One line of a report for people: `label` in a column of 14, then `text`.
void LabelledLine(std::ostream& out, const std::string& label, const std::string& text);

}  // namespace kvr::pack
