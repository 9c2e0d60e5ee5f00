// kvrPack's commands. Each declares what it takes (CommandSyntax: its options,
// positional arguments and help), is handed its parsed arguments, writes its
// result to `out` and every error to `err` naming the file and key it
// concerns, and returns an exit code of PackExit.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "host/HostPlatform.h"

namespace kvr::pack {

struct Session {
  std::ostream& out;
  std::ostream& err;
  HostPlatform& host;
  bool showProgress = false;  // `err` is a terminal: long commands show a progress line
};

struct Command {
  CommandSyntax syntax;
  int (*run)(const Arguments& args, Session& session);
  // The exit code of a command-line error.
  int usageCode = 2;
};

// A command-line error found after parsing: "kvrPack NAME: error (see ...)"
// on stderr; returns `code`.
int UsageError(Session& session, const char* command, const std::string& error, int code = 2);

Command EncodeCommand();
Command DecodeCommand();
Command ShowCommand();
Command SetCommand();
Command BuildCommand();
Command CheckCommand();
Command LevelCommand();
Command PlanCommand();
Command VerifyCommand();
Command DiffCommand();
Command DetectionCommand();

// The whole program: `args` are the arguments after the program's name.
int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            HostPlatform& host, bool showProgress = false);

}  // namespace kvr::pack
