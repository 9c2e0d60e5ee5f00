// Third apply step: write the patch's files into the install directory.
#pragma once

#include "Outcome.h"
#include "platform/Platform.h"
#include "settings/FixedText.h"
#include "settings/RunContext.h"
#include "steps/ReplaceBeside.h"

namespace kvr {

// 0 when every entry was written; 20 with `failedFile` = that entry's
// destPath when one was not; -1 unexpected.
Outcome FileReplacer(const RunContext& context, FileWork& work, FixedText<260>& failedFile);

// Copies `source` to `destination`, adding 1 to every byte (direction '+') or
// subtracting 1 (direction '-'), carrying the source's times and attributes
// over. 0 when the whole file was copied, -1 otherwise; a failed copy leaves
// `destination` as it was (see ReplaceBeside).
int ShiftCopy(char direction, const char* source, const char* destination, FileWork& work);

// Copies `source` over `destination` beside it, adding `delta` to every byte,
// with the source's attributes and either all three of its times or, as a
// plain copy does, only its last-write time.
struct CopyResult {
  std::uint32_t error = 0;     // 0 when copied, else the system's error code
  bool sourceMissing = false;  // the source could not be opened
  std::uint64_t bytes = 0;
};
CopyResult CopyBeside(const char* source, const char* destination, std::uint8_t delta,
                      bool carryAllTimes, FileWork& work);

}  // namespace kvr
