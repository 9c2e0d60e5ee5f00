// The file every patch folder kvrPack builds holds: only such a folder is
// ever replaced by a later build, and it keeps what the author said of the
// product that kvrIni.ini has no key for, so `check` of the folder knows it.
#pragma once

#include <string>

namespace kvr::pack {

constexpr char kBuiltMarkerName[] = "kvrPack.built";

// The marker's text: a sentence for whoever opens it, then
// "PRODUCT_BITS=32|64" when the description gave it (0: not given), and
// "CODEPAGE=N", the ANSI code page names were stored in (0: none chosen).
std::string BuiltMarkerText(int productBits, int codePage = 0);

// PRODUCT_BITS as a marker's text records it; 0 when it does not.
int ProductBitsOfMarker(const std::string& text);
// CODEPAGE as a marker's text records it; 0 when it does not.
int CodePageOfMarker(const std::string& text);

}  // namespace kvr::pack
