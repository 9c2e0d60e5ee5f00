// Copies of a source into a new file, shifted or not, carrying the source's
// times and attributes: staged beside a destination for the run, written in
// place for a file no program uses yet (kvrPack's build), or one whole file
// replaced at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "plan/FileMode.h"
#include "platform/Platform.h"
#include "steps/StagedFile.h"

namespace kvr {

// Copies `source` to `destination` as a file of `mode` goes `way` (a
// shifted one stored or restored), carrying the source's times and
// attributes over. The failure's system code when the whole file was not
// copied; a failed copy leaves `destination` as it was (see ReplaceBeside).
Result<void> ShiftCopy(FileMode mode, ShiftWay way, const char* source, const char* destination,
                       FileWork& work);

// Writes a copy of the open `source` (`in`, closed once read) into `staged`,
// adding `delta` to every byte, with the source's attributes but read-only and either all
// three of its times or, as a plain copy does, only its last-write time. The
// staged file is not flushed.
// With `times` or `attributes`, those are given instead of the source's.
Result<void> StageCopy(std::unique_ptr<ReadableFile> in, const char* source, StagedFile& staged,
                       std::uint8_t delta, bool carryAllTimes, FileWork& work,
                       const BlockObserver& onRead = nullptr,
                       std::optional<FileTimes> times = std::nullopt,
                       std::optional<std::uint32_t> attributes = std::nullopt);

// Writes a copy of the open `source` (`in`, closed once read) into the new
// file `out` as StageCopy does, then gives `out` the carried times and
// attributes at once: for a file no program uses yet, written in place, not
// flushed. `onWritten` sees every block as it was written.
Result<void> CopyNew(std::unique_ptr<ReadableFile> in, const char* source, WritableFile& out,
                     std::uint8_t delta, bool carryAllTimes, Files& files,
                     const BlockObserver& onWritten = nullptr);

}  // namespace kvr
