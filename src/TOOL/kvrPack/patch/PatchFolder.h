// The first look every command that takes a PATCHDIR takes at it, so that
// check, plan, verify and detection answer alike: a folder that is not
// there, or whose kvrIni.ini is there but cannot be read, is reported on
// stderr only (no document, even with --json); a folder without kvrIni.ini is
// left to each command, which says what the tool does without it.
#pragma once

#include <string>

#include "host/HostPlatform.h"

namespace kvr::pack {

// "FOLDER: no such folder" or "FOLDER/kvrIni.ini: cannot be read", or empty
// when the folder can be read (or its path cannot be spelled, which each
// command reports itself).
std::string WhyPatchFolderUnreadable(HostPlatform& host, const std::string& folder);

}  // namespace kvr::pack
