// Conversion between the text encodings kvrPack meets: UTF-8 (descriptions,
// the console on Linux), Shift-JIS (code page 932, every Japanese value of
// the settings files) and the host's ANSI code page (paths handed to the
// tool's Windows calls; UTF-8 on Linux).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvr::pack {

enum class TextEncoding { kUtf8, kShiftJis, kAnsi };

// Windows code page numbers kvrPack meets.
constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageJapanese = 932;  // Shift-JIS as Windows has it
constexpr int kCodePageWestern = 1252;

// True for the ANSI code pages a patch's names may be stored in: 932 and 1252.
bool IsNameCodePage(int codePage);
// "932 (Japanese)", "1252 (Western European)": a code page as messages name it.
std::string CodePageName(int codePage);

// `text` from Windows code page `from` to `to` (0: the host's ANSI code page,
// UTF-8 on Linux), with the refusals of ConvertText.
std::optional<std::string> ConvertCodePage(std::string_view text, int from, int to);

// `text` converted from one encoding to the other. nullopt when the bytes are
// not valid in `from` or the result does not convert back to exactly `text`
// (a character without a counterpart in `to`, a best-fit or one-way mapping):
// the same refusals on every host.
std::optional<std::string> ConvertText(std::string_view text, TextEncoding from, TextEncoding to);

// Why UTF-8 `utf8` does not convert to `to` (or code page `codePage` when
// not 0), naming the first character that does not, as "'X' (U+XXXX)", or
// the bytes that are not UTF-8; for messages.
std::string WhyNotConvertible(std::string_view utf8, TextEncoding to, int codePage = 0);

// True when the bytes are UTF-8 text, by the host's converter.
bool IsUtf8(std::string_view text);

// True when the bytes start with a UTF-16 byte-order mark (either order).
bool IsUtf16(std::string_view bytes);
// UTF-16 text after its byte-order mark, as UTF-8; nullopt for an odd length
// or a surrogate without its pair.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes);

}  // namespace kvr::pack
