// The system's own conversion between Windows code pages: iconv (glibc) on
// Linux, MultiByteToWideChar / WideCharToMultiByte on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvr::pack {

// `text` from code page `from` to `to` (Windows numbers: 65001 UTF-8, 932
// Japanese, 1252 Western European; 0 the host's ANSI code page, UTF-8 on
// Linux) in one pass. nullopt when the bytes are not valid in `from`, a
// character has no counterpart in `to`, or a code page is not known here.
// Best-fit mappings are not refused here: ConvertCodePage does that.
std::optional<std::string> ConvertOnce(std::string_view text, int from, int to);

}  // namespace kvr::pack
