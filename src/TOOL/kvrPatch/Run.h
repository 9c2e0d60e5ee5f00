// The run from start to exit code: command line, settings, single-instance
// guard, apply or revert sequence, report.
#pragma once

#include "RunState.h"
#include "base/MessageCatalogue.h"
#include "platform/Platform.h"
#include "settings/RunContext.h"

namespace kvr {

// The names of the mutexes every copy of the tool holds: one for its session,
// one for the whole PC.
extern const char kInstanceMutexName[];
extern const char kGlobalInstanceMutexName[];

// The text after the program name of a full command line, as the start-up
// code hands it to WinMain: the program name (possibly in double quotes) and
// every following character with a code from 1 to 32 skipped; blanks at the
// end and quotes around the argument kept.
const char* CommandLineTail(const char* fullCommandLine);

// The command lines the tool takes: none (interactive), "/Silent",
// "/Revert", and "/Revert /Silent" (or "/Silent /Revert"), exactly so.
struct CommandLine {
  bool valid = false;
  bool silent = false;
  bool revert = false;
};
CommandLine ReadCommandLine(const char* tail);

// Accepts the command line, loads the settings and takes the mutex. Raises
// RaisedOutcome (kBadParameter, the loader's result, kAlreadyRunning or kUnexpected)
// when the run cannot go on.
void PrepareRun(RunContext& context, RunState& state, const char* commandLine, Platform& platform,
                MessageCatalogue& catalogue);

// The whole run; returns the process exit code. `processNotes` are facts
// about the process that the run record tells with its start (the defences
// the process has turned on, for example).
int Run(const char* commandLine, Platform& platform, const char* processNotes = "");

}  // namespace kvr
