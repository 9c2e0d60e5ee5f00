// The number and line rules of the settings files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// Signed decimal: leading white space skipped, one optional sign, digits up to
// the first other character; no digit gives 0; clamped to the 32-bit range.
std::int32_t ParseSettingsNumber(std::string_view text);

// What a number that must be read exactly stands for: a count may not be
// negative, a level may.
enum class NumberUse { kLevel, kCount };

// A number read exactly, for the counts and levels whose misreading would
// turn a damaged description into a run that reports success: white space,
// one optional sign, at least one digit, nothing but blanks after the digits,
// within the signed 32-bit range, and for a count not negative. nullopt for
// any other text. (The empty text is the caller's default, not a number.)
std::optional<std::int32_t> ParseExactNumber(std::string_view text, NumberUse use);

// Splits a list line at commas. A run of commas is one separator and commas at
// the start are skipped, so no field is empty; blanks belong to the fields.
// Returns at most `maxFields` fields (the rest of the line is ignored).
std::vector<std::string_view> SplitFields(std::string_view line, std::size_t maxFields);

}  // namespace kvr
