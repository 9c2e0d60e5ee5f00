/*
 * Maps the --codepage text to 932 or 1252, or 0 when absent; only their exact decimal text
 * matches, so "0932" is refused.
 */
#include "cli/CodePageOption.h"

#include "files/TextEncoding.h"

namespace kvr::pack {

std::optional<int> NameCodePageOption(const std::optional<std::string>& value, std::string& error) {
  if (!value) return 0;
  for (const int codePage : {kCodePageJapanese, kCodePageWestern})
    if (*value == std::to_string(codePage)) return codePage;
  error =
      "--codepage takes 932 (Japanese Windows) or 1252 (Western European Windows), the "
      "ANSI code page of the PCs the patch is for";
  return std::nullopt;
}

}  // namespace kvr::pack
