// The console as kvrPack sees it: arguments and output in UTF-8 on every host.
#pragma once

#include <string>
#include <vector>

namespace kvr::pack {

// The program's arguments after its name, in UTF-8. On Windows they are taken
// from the wide command line, so Japanese arguments survive any ANSI code
// page, and console output is switched to UTF-8.
std::vector<std::string> ConsoleArguments(int argc, char** argv);

// True when standard error is a terminal (a console window on Windows), where
// a progress line helps; never when it goes to a file or a pipe.
bool StderrIsTerminal();

}  // namespace kvr::pack
