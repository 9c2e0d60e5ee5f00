// The system's own conversion between Windows code pages: iconv (glibc) on
// Linux, MultiByteToWideChar / WideCharToMultiByte on Windows. Declared here
// for TextEncoding and FileBytes; each host defines it (host/*CodePageConverter.cpp).
#pragma once

#include <filesystem>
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

// The host path named by UTF-8 text, made without the C++ library's own
// conversion (which throws on bytes that are not UTF-8): on Windows the wide
// path the system's converter gives, each byte that is not UTF-8 spelled
// U+FFFD, so such text names no file; on Linux the bytes as they are.
std::filesystem::path PathOfUtf8(std::string_view utf8);
// The UTF-8 text of a host path, never throwing: on Windows a name's UTF-16
// that is no text (a lone surrogate) is spelled U+FFFD.
std::string Utf8OfPath(const std::filesystem::path& path);

}  // namespace kvr::pack
