// kvrPack: the entry point. Everything else is in the library, so the tests
// run the commands in-process.
#include <iostream>

#include "cli/Commands.h"
#include "host/Console.h"
#include "host/HostPlatform.h"

int main(int argc, char** argv) {
  const kvr::pack::Utf8Console console;
  const std::vector<std::string> args = kvr::pack::ConsoleArguments(argc, argv);
  const auto host = kvr::pack::MakeHostPlatform();
  const int code =
      kvr::pack::RunPack(args, std::cout, std::cerr, *host, kvr::pack::StderrIsTerminal());
  std::cout.flush();
  std::cerr.flush();
  return code;
}
