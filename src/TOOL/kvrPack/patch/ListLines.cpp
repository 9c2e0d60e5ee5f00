/*
 * Explains to authors how a REGISTRYn line with an empty field is misread. It splits the line at
 * every comma, as a reader would, and takes the first empty field among the first five. It then
 * splits the line again with SplitFields, as the tool does, to say what the tool ends up finding
 * there.
 */
#include "patch/ListLines.h"

#include <vector>

#include "settings/TextRules.h"

namespace kvr::pack {
namespace {

constexpr std::size_t kRegistryFields = 5;
constexpr const char* kFieldNames[kRegistryFields] = {"mode", "hive", "key", "value name",
                                                      "value data"};
constexpr std::size_t kValueName = 3;

}  // namespace

std::string WhyRegistryFieldsShift(std::string_view line) {
  // The fields as a reader counts them: every comma ends one.
  std::vector<std::string_view> written;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    // For the last field the count stays npos, so substr takes the rest. For example, "1,,K,N,D"
    // gives 1, empty, K, N, D.
    written.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::size_t empty = 0;
  while (empty < written.size() && empty < kRegistryFields && !written[empty].empty()) ++empty;
  // empty is now the index of the first empty field. A line with no empty one among its first five
  // fields needs no explanation.
  if (empty == written.size() || empty == kRegistryFields) return std::string();

  // A trailing comma leaves the last written field empty: "1,H,K,N," has five fields with the
  // fifth empty, so it reads as "at the end".
  const char* const where = empty == 0                    ? "a comma at the start"
                            : empty + 1 == written.size() ? "a comma at the end"
                                                          : "two commas in a row";
  std::string why = "the " + std::string(kFieldNames[empty]) + " is empty (" + where +
                    "): the tool takes a run of commas for one and skips commas at the start, "
                    "so no field can be empty or hold a comma";
  if (empty == kValueName)
    why += ", and a key's default (unnamed) value cannot be named, so the tool cannot quote it";
  const std::vector<std::string_view> read = SplitFields(line, kRegistryFields);
  if (read.size() < kRegistryFields) {
    why += "; it finds " + std::to_string(read.size()) +
           " of the five fields and stops with exit code 5";
  } else {
    why += "; it reads the fields after it one place early:";
    // For example, "0,H,,K,N,D" is read as 0, H, K, N, D, which lists key 'K', value name 'N',
    // value data 'D'.
    for (std::size_t i = empty; i < kRegistryFields; ++i)
      why +=
          std::string(i == empty ? " " : ", ") + kFieldNames[i] + " '" + std::string(read[i]) + "'";
    // Mode 0 (as the tool reads a mode) has the value quoted.
    if (empty <= kValueName && ParseSettingsNumber(read[0]) == 0)
      why +=
          ", so a run quotes another value than the line names, or stops with exit code 6 "
          "where that one is missing";
  }
  if (empty == kRegistryFields - 1) why += "; write '-' as the value data";
  return why;
}

}  // namespace kvr::pack
