// The program a patch folder carries as kvrPatch.exe, told apart by its
// version record: a Windows program whose FileDescription is "kvrPatch".
#pragma once

#include <string>

namespace kvr::pack {

// True when the bytes start like a Windows program: "MZ", and "PE\0\0" where
// the DOS header points.
bool IsWindowsExecutable(const std::string& bytes);

// Why the bytes are not the tool, or the empty text when they are: a Windows
// program whose version record gives "kvrPatch" as its FileDescription (as
// kvrPatch.exe's does; kvrPack.exe's names itself otherwise).
std::string WhyNotTheTool(const std::string& bytes);

}  // namespace kvr::pack
