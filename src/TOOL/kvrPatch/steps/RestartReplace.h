// Finishing at the next start: a patch whose description allows it
// (kRestartReplaceKey) replaces a destination that another program holds and
// does not let go of when the PC next starts. Every file is staged as usual;
// the free ones are moved now, the held ones scheduled with the system's
// replace-at-restart. The level is never scheduled: the system makes each
// scheduled move on its own and goes on after one fails, so a scheduled stamp
// could land over a file that was never replaced. The run after the restart
// replaces every file again and records the level. Until the restart, every
// run finds that schedule (the plan's pending restart) and changes nothing.
#pragma once

#include "base/RecordLine.h"
#include "platform/Platform.h"

namespace kvr {

// Adds who holds `path` to the record line: each program the system names
// (its program file, process id and service), or that the holder is unknown.
void NameHolders(RecordLine& line, Files& files, const char* path);

}  // namespace kvr
