// Whether an open file is the very file a path names. Only Win32 code
// includes this.
#pragma once

#include <windows.h>

namespace kvr::win32 {

// True when `handle` reaches the file at `path` itself and nothing else
// shares it: the handle's final path is `path` (full and long, compared
// without regard to letter case) and the file has exactly one link. A link of
// that name (which Wine follows whatever the open's flags say) or a hard link
// to a file elsewhere fails it, so nothing the tool deletes, changes or
// appends to is reached through a name planted beside its own.
bool ReachesOnlyItself(HANDLE handle, const char* path);

}  // namespace kvr::win32
