#include "plan/FileMode.h"

namespace kvr {

std::optional<FileMode> FileModeOf(std::string_view mode) {
  if (mode == "0") return FileMode::kPlain;
  if (mode == "1") return FileMode::kShifted;
  return std::nullopt;
}

const char* SpellingOf(FileMode mode) {
  return mode == FileMode::kShifted ? "1" : "0";
}

std::uint8_t ShiftOf(FileMode mode, ShiftWay way) {
  if (mode == FileMode::kPlain) return 0x00;
  // Adding 0xFF modulo 256 subtracts the 1 the source was stored with.
  return way == ShiftWay::kStore ? 0x01 : 0xFF;
}

void ShiftBytes(std::uint8_t shift, void* data, std::size_t size) {
  if (shift == 0) return;
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] + shift);
}

}  // namespace kvr
