/*
 * Writes and parses the marker text: a CRLF-ended sentence, then optional KEY=value lines that the
 * readers find by key.
 */
#include "patch/BuiltMarker.h"

namespace kvr::pack {

std::string BuiltMarkerText(int productBits, int codePage) {
  std::string text =
      "This patch folder was built by kvrPack; kvrPack build --force may replace it whole.\r\n";
  if (productBits != 0) text += "PRODUCT_BITS=" + std::to_string(productBits) + "\r\n";
  if (codePage != 0) text += "CODEPAGE=" + std::to_string(codePage) + "\r\n";
  return text;
}

int ProductBitsOfMarker(const std::string& text) {
  // Only 32 and 64 are recognised; the leading \n means the key must start a line.
  for (const int bits : {32, 64})
    if (text.find("\nPRODUCT_BITS=" + std::to_string(bits) + "\r\n") != std::string::npos)
      return bits;
  return 0;
}

int CodePageOfMarker(const std::string& text) {
  const std::string key = "\nCODEPAGE=";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  // With no CRLF after the key, end is npos and substr takes the rest of the text.
  const std::size_t end = text.find("\r\n", at + key.size());
  const std::string digits = text.substr(at + key.size(), end - at - key.size());
  // At most five digits keeps stoi from overflowing; "CODEPAGE=65001" gives 65001.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(digits);
}

}  // namespace kvr::pack
