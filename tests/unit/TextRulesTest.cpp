// The number rule and the comma splitting rule of the settings files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/TextRules.h"

namespace kvr {
namespace {

// ParseSettingsNumber is lenient. It skips leading C-locale white space, takes one optional sign,
// and reads decimal digits up to the first non-digit; with no digits it gives 0. Values out of
// range clamp to the std::int32_t limits instead of wrapping, so -2147483649 gives the minimum and
// 1.9 gives 1.
TEST(TextRulesTest, ParseSettingsNumber) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"3", 3},
      {"00012", 12},
      {"+5", 5},
      {"-5", -5},
      {" 1", 1},
      {" \t\n\v\f\r7", 7},
      {"1a", 1},
      {"a1", 0},
      {"1 2", 1},
      {"--5", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"-", 0},
      {"+", 0},
      {" ", 0},
      {"0x10", 0},
      {"1.9", 1},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999999999999", 2147483647},
      {"-99999999999999999999999999999999", -2147483647 - 1},
      {"000000000000000000000000000000042", 42},
      {std::string("1\0"
                   "2",
                   3),
       1},
      {"\xA0"
       "5",
       0},              // not white space in this rule
      {"\x82\x4F", 0},  // a full-width digit is no digit
  };
  // An embedded zero byte stops the digits like any other non-digit, and bytes above 0x7F are
  // neither white space nor digits.
  for (const Case& c : cases)
    EXPECT_EQ(ParseSettingsNumber(c.text), c.value) << '"' << c.text << '"';
}

// ParseExactNumber accepts only digits with one optional sign, surrounded by spaces or tabs, and
// refuses the whole text otherwise. A newline, a zero byte, a decimal point, a suffix or an
// out-of-range value all refuse. kCount also refuses any negative value, though -0 reads as 0 for
// both uses.
TEST(TextRulesTest, ParseExactNumberRefusesWhatItCannotReadExactly) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> level;  // nullopt: refused
    std::optional<std::int32_t> count;
  };
  const Case cases[] = {
      {"3", 3, 3},
      {" \t+3 \t", 3, 3},
      {"0", 0, 0},
      {"-0", 0, 0},
      {"000000000000000000000000000000042", 42, 42},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", -2147483647 - 1, std::nullopt},
      {"-1", -1, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {"two", std::nullopt, std::nullopt},
      {"1a", std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt},
      {"1.9", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"3\n", std::nullopt, std::nullopt},
      {std::string("1\0"
                   "2",
                   3),
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseExactNumber(c.text, NumberUse::kLevel), c.level) << '"' << c.text << '"';
    EXPECT_EQ(ParseExactNumber(c.text, NumberUse::kCount), c.count) << '"' << c.text << '"';
  }
}

// Copies each view into its own string, so the cases can compare field values.
std::vector<std::string> Split(std::string_view line, std::size_t maxFields) {
  std::vector<std::string> out;
  for (std::string_view field : SplitFields(line, maxFields)) out.emplace_back(field);
  return out;
}

// SplitFields drops empty fields, whether leading, trailing or between runs of commas. It keeps
// spaces inside a field and stops after maxFields non-empty fields, ignoring the rest, so a
// maxFields of 0 yields nothing.
TEST(TextRulesTest, SplitFields) {
  struct Case {
    std::string line;
    std::size_t maxFields;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"0,kvr.exe,bin\\kvr.exe", 3, {"0", "kvr.exe", "bin\\kvr.exe"}},
      {"0,,kvr.exe,bin\\kvr.exe", 3, {"0", "kvr.exe", "bin\\kvr.exe"}},
      {",,,0,kvr.exe,,,bin\\kvr.exe,,", 3, {"0", "kvr.exe", "bin\\kvr.exe"}},
      {"0, kvr.exe ,bin", 3, {"0", " kvr.exe ", "bin"}},
      {"a,b,c,d", 3, {"a", "b", "c"}},
      {"a,b", 3, {"a", "b"}},
      {"abc", 3, {"abc"}},
      {"", 3, {}},
      {",,,", 3, {}},
      {" ", 3, {" "}},
      {"a,b,c,d,e,f", 5, {"a", "b", "c", "d", "e"}},
      {"a,b,c", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line, c.maxFields), c.fields) << c.line;
}

// Fields are views into the line, not copies, so the line must outlive them.
TEST(TextRulesTest, SplitFieldsViewsIntoTheLine) {
  const std::string line = "0,src,dst";
  const auto fields = SplitFields(line, 3);
  ASSERT_EQ(fields.size(), 3u);
  // The third field starts at offset 6, just after the "0,src," prefix.
  EXPECT_EQ(fields[2].data(), line.data() + 6);
}

}  // namespace
}  // namespace kvr
