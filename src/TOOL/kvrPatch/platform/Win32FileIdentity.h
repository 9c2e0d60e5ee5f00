// Whether an open file is the very file a path names. Only Win32 code
// includes this.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace kvr::win32 {

// Which file an open file is, from a look at the handle alone: its number on
// its volume, how many names it has and its attributes. The volume's serial
// number, which GetFileInformationByHandle gives too, is left out: under Wine
// every look at it is a round trip to another process, about half a
// millisecond, and the tool compares a file only with the name beside it in
// its own folder.
struct FileIdentity {
  std::uint64_t index = 0;
  DWORD links = 0;
  DWORD attributes = 0;
};
std::optional<FileIdentity> IdentityOf(HANDLE handle);

// True when `handle` reaches the file at `path` itself and nothing else
// shares it: the handle's final path is `path` (full and long, compared
// without regard to letter case) and the file has exactly one link. A link of
// that name (which Wine follows whatever the open's flags say) or a hard link
// to a file elsewhere fails it, so nothing the tool deletes, changes or
// appends to is reached through a name planted beside its own.
bool ReachesOnlyItself(HANDLE handle, const char* path);

}  // namespace kvr::win32
