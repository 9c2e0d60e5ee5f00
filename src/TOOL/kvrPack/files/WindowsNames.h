// What Windows lets a file or folder be called. A patch folder is copied to,
// and its files written on, Windows PCs: a name Windows cannot hold fails
// there on every PC, however well it worked where the patch was built.
#pragma once

#include <string>

namespace kvr::pack {

// Why `name` (one file or folder name, no separator) cannot name a file on
// Windows, or the empty text when it can: empty, "." or "..", a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any case, with any
// extension), one of <>:"/\|?* or a control character, a leading space (legal,
// but another name than without it), or a trailing dot or space. Characters in `allowed` are not
// reported (a caller that reports them itself).
std::string WhyNotAWindowsName(const std::string& name, const std::string& allowed = "");

// The same for a relative path whose parts are separated by '\' or '/' (both
// separate on Windows); empty parts (doubled separators) are ignored. The
// first fault, naming the part.
std::string WhyNotAWindowsPath(const std::string& path, const std::string& allowed = "");

// True for a path only Windows can resolve: a drive ("C:\...", "C:...") or a
// share ("\\server\..."). On Linux such a text is no path of this host: read
// as one, "C:\Kovra" would be the folder "C:" in the working directory.
bool IsWindowsOnlyPath(const std::string& path);

// `text` with a-z made A-Z and every other byte kept: how Windows compares
// the ASCII letters of file, folder and registry key names.
std::string AsciiUpper(std::string text);

}  // namespace kvr::pack
