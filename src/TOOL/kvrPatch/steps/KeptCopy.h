// What a revertible patch's run keeps of what it replaces, so that /Revert
// can put it back exactly: each replaced file (a second name of the old
// file where the volume allows, so that its bytes are not copied; else a
// copy) with its size, digest, attributes and times; each quoted value's
// type and data; the level before, as the install information spelled it.
//
// They live in a folder of the tool's own that only administrators and the
// system may use (<Windows>\kvrPatch\Kept\<id>, one per product and level),
// described by a manifest that is moved into place and put on disk after
// everything it lists and before the run's first change: a folder with the
// manifest holds a whole kept copy, one without it none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "plan/KeptManifest.h"
#include "plan/Plan.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/StagedFile.h"

namespace kvr {

// An existing destination's digest, taken while the run waits for the
// product, with the size and last-write time it was taken at.
struct OldDigest {
  std::uint64_t size = 0;
  std::uint64_t lastWrite = 0;
  Sha256Digest digest{};
};
// By the plan's file index; nullopt where none was taken.
using OldDigests = std::vector<std::optional<OldDigest>>;

// Takes the digest of every existing destination of the plan, so that
// keeping them after the wait costs no read: done inside the wait the run
// makes anyway. One that cannot be read is left for KeepReplaced.
void DigestOldFiles(const Plan& plan, Files& files, Hashing& hashing, OldDigests& digests);

// Keeps what the plan's run replaces: every existing destination, every
// value it changes, the level before, then the manifest, all on disk. A
// whole kept copy left by an earlier run of this patch that stopped before
// its level was written is used as it is: it was made before that run's
// first change, so it still holds the product as it was. kSuccess; or
// kFileNotWritten naming what could not be kept, with nothing changed in
// the product.
Outcome KeepReplaced(const RunContext& context, const Plan& plan, Profile& profile,
                     Registry& registry, Hashing& hashing, FileWork& work,
                     FixedText<260>& failedFile, const OldDigests* digests = nullptr);

// Once the patch's level is on disk: what its stamp made of the install
// information, so that the way back can give the bytes before whole while
// nothing else changed them. A failure is told in the record and stops
// nothing (the way back then writes the level alone).
void KeepStamped(const RunContext& context, FileWork& work);

// Removes the kept copy once its work is done: every file, the manifest
// first (so that a copy half removed is never taken for a whole one), then
// the folder. A failure is told in the record and stops nothing.
void RemoveKeptCopy(const std::string& folder, FileWork& work);

}  // namespace kvr
