// How a FILEn entry's source is stored, and the byte shift of a shifted one:
// the only place a mode is spelled and the shift is done. The run's copy,
// kvrPack's build, check and verify all go through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvr {

enum class FileMode {
  kPlain,    // "0": copied as it is
  kShifted,  // "1": stored with 1 added to every byte, restored on copy
};

// The mode of a FILEn line, compared as exact text; nullopt for any other.
std::optional<FileMode> FileModeOf(std::string_view mode);

// The text a description spells the mode with.
const char* SpellingOf(FileMode mode);

// Which way bytes go: from the product's file to the stored source (build),
// or from the stored source to the product's file (the run's copy).
enum class ShiftWay { kStore, kRestore };

// What is added to every byte (modulo 256) when a file of `mode` goes `way`.
std::uint8_t ShiftOf(FileMode mode, ShiftWay way);

// Adds `shift` to every one of `size` bytes at `data`, modulo 256.
void ShiftBytes(std::uint8_t shift, void* data, std::size_t size);

}  // namespace kvr
