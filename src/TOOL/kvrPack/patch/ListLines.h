// How the tool splits a REGISTRYn line, told to authors. Commas separate the
// fields; a run of commas is one separator and commas at the start are
// skipped (SplitFields, settings/TextRules.h). So no field can be empty or
// hold a comma, and a line written with an empty field is read with the
// fields after it one place early.
#pragma once

#include <string>
#include <string_view>

namespace kvr::pack {

// Why a REGISTRYn line (as text) does not say to the tool what it says to a
// reader: one of its five fields is empty (two commas in a row, a comma at
// the start or at the end), so the tool finds fewer than five fields and
// stops, or takes the text of the next field for it. An empty value name is
// a key's default (unnamed) value, which no line can name. The empty text
// when no field is empty.
std::string WhyRegistryFieldsShift(std::string_view line);

}  // namespace kvr::pack
