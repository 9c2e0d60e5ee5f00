#include "BuiltMarker.h"

namespace kvr::pack {

std::string BuiltMarkerText(int productBits) {
  std::string text =
      "This patch folder was built by kvrPack; kvrPack build --force may replace it whole.\r\n";
  if (productBits != 0) text += "PRODUCT_BITS=" + std::to_string(productBits) + "\r\n";
  return text;
}

int ProductBitsOfMarker(const std::string& text) {
  for (const int bits : {32, 64})
    if (text.find("\nPRODUCT_BITS=" + std::to_string(bits) + "\r\n") != std::string::npos)
      return bits;
  return 0;
}

}  // namespace kvr::pack
