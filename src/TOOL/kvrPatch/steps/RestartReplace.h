// Finishing at the next start: a patch whose description allows it
// (kRestartReplaceKey) replaces a destination that another program holds and
// does not let go of when the PC next starts. Every file is staged as usual;
// the free ones are moved now, the held ones scheduled with the system's
// replace-at-restart, the install information's staged copy last in the same
// schedule, so the new level is recorded exactly when every file is in place.
// Until the restart, every run finds that schedule and changes nothing.
#pragma once

#include <optional>
#include <string>

#include "base/FixedText.h"
#include "base/Outcome.h"
#include "base/RecordLine.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"
#include "steps/ReplaceBeside.h"

namespace kvr {

// Adds who holds `path` to the record line: each program the system names
// (its program file, process id and service), or that the holder is unknown.
void NameHolders(RecordLine& line, Files& files, const char* path);

// A move scheduled for the next start that completes an earlier run for this
// product: one from the tool's own temporary name of a destination or of the
// install information onto it. nullopt when there is none, or the schedule
// cannot be read (told in the record): the run then goes on as usual.
std::optional<RestartMove> PendingRestartMove(const RunContext& context, FileWork& work);

}  // namespace kvr
