// The console as kvrPack sees it: arguments and output in UTF-8 on every host.
#pragma once

#include <string>
#include <vector>

namespace kvr::pack {

// The program's arguments after its name, in UTF-8. On Windows they are taken
// from the wide command line, so Japanese arguments survive any ANSI code
// page.
std::vector<std::string> ConsoleArguments(int argc, char** argv);

// While it lives, the console shows kvrPack's output as UTF-8 (on Windows its
// output code page is switched); it gives the console back its own code page
// when it goes, so the programs run after kvrPack in the same console window
// print as before.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned int previous_ = 0;  // 0: nothing to give back
};

// True when standard error is a terminal (a console window on Windows), where
// a progress line helps; never when it goes to a file or a pipe.
bool StderrIsTerminal();

}  // namespace kvr::pack
