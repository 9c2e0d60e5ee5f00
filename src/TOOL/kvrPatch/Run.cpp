#include "Run.h"

#include <cstring>

#include "ApplySequence.h"
#include "MessageComposer.h"
#include "OutcomeReport.h"
#include "RevertSequence.h"
#include "Version.h"
#include "base/RecordLine.h"
#include "settings/LastKeyProfile.h"
#include "settings/OnePassProfile.h"
#include "settings/SettingsLoader.h"

namespace kvr {

const char kInstanceMutexName[] = "KOVRA_PATCH";
// The same guard across every session of the PC: a deployment running as
// SYSTEM and an administrator's own run see each other.
const char kGlobalInstanceMutexName[] = "Global\\KOVRA_PATCH";

const char* CommandLineTail(const char* fullCommandLine) {
  const auto* p = reinterpret_cast<const unsigned char*>(fullCommandLine ? fullCommandLine : "");
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p > ' ') ++p;
  }
  while (*p != '\0' && *p <= ' ') ++p;
  return reinterpret_cast<const char*>(p);
}

CommandLine ReadCommandLine(const char* tail) {
  // Exactly these, as typed: anything else is a bad parameter.
  const std::string given = tail ? tail : "";
  if (given.empty()) return {true, false, false};
  if (given == "/Silent") return {true, true, false};
  if (given == "/Revert") return {true, false, true};
  if (given == "/Revert /Silent" || given == "/Silent /Revert") return {true, true, true};
  return {};
}

namespace {

// What was loaded, or where loading stopped.
void RecordSettings(const RunContext& context, Outcome loaded, const LastKeyProfile& reads,
                    RunRecord& record) {
  if (loaded != Outcome::kSuccess) {
    RecordLine line(record, RecordLevel::kError);
    // The install information is blamed only once the load has read it: the
    // loader names its path before it knows the file (from the patch
    // description's TARGET), so a patch description that stops the load
    // there is still the patch description's fault.
    const bool productRead =
        !context.productIniPath.empty() && reads.lastPath() == context.productIniPath.view();
    if (context.unfitDestination != 0 && context.unfitDestination <= context.files.size()) {
      // The entry is the one that does not fit, not the install directory.
      const FileEntry& entry = context.files[context.unfitDestination - 1];
      line << "patch description ";
      line.value(context.patchIniPath.view())
          << ": the destination of FILE" << static_cast<long long>(context.unfitDestination)
          << ", install directory ";
      line.value(context.installDir.view()) << " joined with ";
      line.value(entry.destPath.view()) << ", is longer than 259 characters";
      return;
    }
    if (loaded != Outcome::kNotInstalled && !productRead) {
      line << "patch description ";
      line.value(context.patchIniPath.view()) << " is missing or unusable";
    } else if (loaded == Outcome::kNotInstalled) {
      line << "the product is not installed: no ";
      line.value(context.productIniPath.view());
      return;
    } else {
      line << "install information ";
      line.value(context.productIniPath.view()) << " is unusable";
    }
    if (!reads.lastKey().empty()) {
      line << "; stopped at key ";
      line.value(reads.lastKey()) << " of ";
      line.value(reads.lastPath());
    }
    return;
  }
  {
    RecordLine line(record, RecordLevel::kInfo);
    line << "patch ";
    line.value(context.moduleName.view())
        << ": " << (context.kind() == ModuleKind::kPatch ? "patch" : "service pack")
        << " for version ";
    line.value(context.version.view())
        << ", service pack " << static_cast<long long>(context.spNo) << ", patch "
        << static_cast<long long>(context.ptNo) << ", "
        << static_cast<long long>(context.files.size()) << " files, "
        << static_cast<long long>(context.registries.size()) << " registry values, target ";
    line.value(context.target.view());
  }
  RecordLine line(record, RecordLevel::kInfo);
  line << "product ";
  line.value(context.productName.view()) << " from ";
  line.value(context.productIniPath.view()) << ": version ";
  line.value(context.productVersion.view()) << ", platform ";
  line.value(context.platform.view())
      << ", service pack " << static_cast<long long>(context.productSpNo) << ", patch "
      << static_cast<long long>(context.productPtNo) << ", install directory ";
  line.value(context.installDir.view());
}

}  // namespace

void PrepareRun(RunContext& context, RunState& state, const char* commandLine, Platform& platform,
                MessageCatalogue& catalogue) {
  const CommandLine understood = ReadCommandLine(commandLine);
  if (!understood.valid) throw RaisedOutcome{Outcome::kBadParameter};
  state.silentMode = understood.silent;
  state.revert = understood.revert;

  // Settings come before the guard: a second copy with unusable settings
  // reports those, not that another copy runs.
  // Each settings file is read once, then its keys come from an index.
  OnePassProfile onePass(platform.profile, platform.files);
  LastKeyProfile reads(onePass);
  Platform loading{platform.process, platform.messages, platform.clock,   reads,
                   platform.files,   platform.registry, platform.desktop, platform.record,
                   platform.hashing};
  const Outcome loaded = SettingsLoader(context, loading, catalogue);
  RecordSettings(context, loaded, reads, platform.record);
  if (loaded != Outcome::kSuccess) throw RaisedOutcome{loaded};

  // The session's name first, as before, then the PC's; either taken by
  // another copy is kAlreadyRunning. A guard taken is held until the process ends.
  Result<MutexState> guard = platform.process.takeNamedMutex(kInstanceMutexName);
  if (guard && *guard == MutexState::kCreated)
    guard = platform.process.takeNamedMutex(kGlobalInstanceMutexName);
  if (!guard) {
    RecordLine line(platform.record, RecordLevel::kError);
    line << "the instance guard could not be created: ";
    line.error(guard.error());
    throw RaisedOutcome{Outcome::kUnexpected};
  }
  if (*guard == MutexState::kAlreadyExists) {
    RecordLine(platform.record, RecordLevel::kError) << "another copy of kvrPatch is running";
    throw RaisedOutcome{Outcome::kAlreadyRunning};
  }
  RecordLine(platform.record, RecordLevel::kInfo) << "instance guard taken";
}

int Run(const char* commandLine, Platform& platform, const char* processNotes) {
  RunContext context;
  context.Clear();
  RunState state;
  MessageCatalogue catalogue(platform.messages);
  int exitCode = 99;
  {
    const char* given = commandLine ? commandLine : "";
    RecordLine line(platform.record, RecordLevel::kInfo);
    line << "kvrPatch " << KVR_VERSION_DOTS << " started: ";
    const std::optional<std::string> program = platform.process.moduleFileName();
    if (program)
      line.value(*program);
    else
      line << "(its own path unknown)";
    line << ", command line ";
    const CommandLine understood = ReadCommandLine(given);
    line.value(given) << (!understood.valid   ? ", not understood"
                          : understood.silent ? ", silent"
                                              : ", interactive")
                      << (understood.revert ? ", taking the patch back" : "") << ", UI language "
                      << static_cast<int>(platform.process.userUiLanguage());
    if (processNotes && *processNotes) line << "; " << processNotes;
  }
  try {
    Outcome result = Outcome::kSuccess;
    try {
      PrepareRun(context, state, commandLine ? commandLine : "", platform, catalogue);
      if (state.revert)
        RevertSequence(context, state, platform, catalogue);
      else
        ApplySequence(context, state, platform, catalogue);
    } catch (const RaisedOutcome& raised) {
      result = raised.value;
    }
    exitCode = ReportOutcome(result, context, state, platform, catalogue);
  } catch (...) {
    // Anything else ends the run as an unexpected error, told in the
    // system-modal box.
    exitCode = 99;
    try {
      RecordLine(platform.record, RecordLevel::kError) << "exit code 99: unexpected error";
      FixedText<255> text;
      ComposeMessage(text, catalogue.LoadMessageText(message::kException),
                     {context.moduleName.c_str()}, platform.process);
      DisplayMessage(text.c_str(), context.moduleName.c_str(), style::kSystemModalErrorBox, state,
                     platform.messages);
    } catch (...) {
    }
  }
  context.Clear();
  return exitCode;
}

}  // namespace kvr
