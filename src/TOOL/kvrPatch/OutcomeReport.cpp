#include "OutcomeReport.h"

#include <cstdlib>

#include "MessageComposer.h"
#include "RecordLine.h"

namespace kvr {

// "パッチ・SP適用ファイル"
const char kDefaultModuleCaption[] =
    "\x83\x70\x83\x62\x83\x60\x81\x45\x53\x50\x93\x4B\x97\x70\x83\x74\x83\x40\x83\x43\x83\x8B";

namespace {

using P = Placeholders;

constexpr OutcomeRow kTable[] = {
    {outcome::kSuccess, 0, message::kSuccess, P::kModuleAndProduct, style::kSuccessBox},
    {outcome::kSettingsUnusable, 5, message::kSettingsUnusable, P::kModuleNameOrDefault,
     style::kErrorBox},
    {outcome::kProductRunning, 3, message::kProductRunning, P::kProductTwice, style::kErrorBox},
    {outcome::kVersionMismatch, 1, message::kVersionMismatch, P::kProductAndVersionDisp,
     style::kErrorBox},
    {outcome::kNotConfirmed, 0, 0, P::kNone, 0},
    {outcome::kNotInstalled, 4, message::kNotInstalled, P::kProductAndVersionDisp,
     style::kErrorBox},
    {outcome::kAlreadyRunning, 9, message::kAlreadyRunning, P::kModuleName, style::kErrorBox},
    {outcome::kOrsaInstalled, 10, message::kOrsaInstalled, P::kEditionsPairAndWord,
     style::kErrorBox},
    {outcome::kOrsaMissing, 10, message::kOrsaMissing, P::kEditionWordAndPair, style::kErrorBox},
    {outcome::kAlreadyApplied, 12, message::kAlreadyApplied, P::kLevelWord, style::kErrorBox},
    {outcome::kBadParameter, 13, message::kBadParameter, P::kNone, style::kErrorBox},
    {outcome::kFileNotWritten, 2, message::kFileNotWritten, P::kFailedFile, style::kErrorBox},
    {outcome::kRegistryFailed, 6, message::kRegistryFailed, P::kFailedRegistryValue,
     style::kErrorBox},
    {outcome::kUnexpected, 99, message::kException, P::kModuleName, style::kErrorBox},
};

constexpr OutcomeRow kOtherValue = {0, 0, 0, P::kNone, 0};

// The second character of the installed version read as a digit; above 4 it
// is the Enterprise edition.
void ComposeEditionWord(const RunContext& context, MessageCatalogue& catalogue,
                        FixedText<1024>& word) {
  const char second = context.version.size() >= 2 ? context.version.c_str()[1] : '\0';
  const int number = (second >= '0' && second <= '9') ? second - '0' : 0;
  if (number > 4) {
    word.assign("Enterprise");
  } else {
    word.assign(catalogue.LoadMessageText(message::kSecurityEnhancedWord));
  }
}

}  // namespace

const OutcomeRow& LookupOutcome(Outcome value) {
  for (const OutcomeRow& row : kTable)
    if (row.outcome == value) return row;
  return kOtherValue;
}

void DisplayMessage(const char* text, const char* caption, std::uint32_t style,
                    const RunState& state, Messages& messages) {
  if (!state.silentMode) messages.showBox(text, caption, style);
}

const char* ExitCodeMeaning(int exitCode) {
  switch (exitCode) {
    case 0:
      return "success";
    case 1:
      return "the installed product has another version";
    case 2:
      return "a file could not be written";
    case 3:
      return "the product is still running";
    case 4:
      return "the product is not installed";
    case 5:
      return "a settings file or value is missing or unusable";
    case 6:
      return "a registry value could not be quoted";
    case 9:
      return "another copy of kvrPatch is running";
    case 10:
      return "the patch is for another edition of the product";
    case 12:
      return "the patch (or a later one) is already applied";
    case 13:
      return "the command line is invalid";
    default:
      return "unexpected error";
  }
}

namespace {

// The outcome's line: its exit code, meaning and the message that was shown
// (or, silently, would have been).
void RecordOutcome(Outcome value, int exitCode, const char* text, const RunState& state,
                   RunRecord& record) {
  RecordLine line(record, exitCode == 0 ? RecordLevel::kInfo : RecordLevel::kError);
  line << "exit code " << exitCode << ": " << ExitCodeMeaning(exitCode);
  if (value == outcome::kNotConfirmed) line << "; not confirmed";
  if (text) {
    line << (state.silentMode ? "; message (silent, not shown) " : "; message shown ");
    // The default module name is fixed code page 932 bytes, whatever the
    // PC's code page: marked so, the record shows it as it is meant.
    line.value(text, kDefaultModuleCaption);
  }
}

}  // namespace

int ReportOutcome(Outcome value, RunContext& context, RunState& state, Platform& platform,
                  MessageCatalogue& catalogue) {
  const OutcomeRow& row = LookupOutcome(value);
  if (row.messageId == 0) {
    RecordOutcome(value, row.exitCode, nullptr, state, platform.record);
    return row.exitCode;
  }

  // The argument texts are composed before the message is loaded: every load
  // overwrites the text of the one before.
  FixedText<1024> first, second;
  const char* editionsPair = "Standard / Professional";
  switch (row.placeholders) {
    case P::kNone:
      break;
    case P::kModuleNameOrDefault:
      if (context.moduleName.empty()) context.moduleName.assign(kDefaultModuleCaption);
      first.assign(context.moduleName.view());
      break;
    case P::kModuleName:
      first.assign(context.moduleName.view());
      break;
    case P::kModuleAndProduct:
      first.assign(context.moduleName.view());
      second.assign(context.productName.view());
      break;
    case P::kProductTwice:
      first.assign(context.productName.view());
      second.assign(context.productName.view());
      break;
    case P::kProductAndVersionDisp:
      first.assign(context.productName.view());
      second.assign(context.versionDisp.view());
      break;
    case P::kEditionsPairAndWord:
      first.assign(editionsPair);
      ComposeEditionWord(context, catalogue, second);
      break;
    case P::kEditionWordAndPair:
      ComposeEditionWord(context, catalogue, first);
      second.assign(editionsPair);
      break;
    case P::kLevelWord:
      first.assign(catalogue.LoadMessageText(context.moduleType == 0 ? message::kPatchWord
                                                                     : message::kServicePackWord));
      break;
    case P::kFailedFile:
      first.assign(state.failedFile.view());
      break;
    case P::kFailedRegistryValue:
      first.assign(state.failedRegistryValue.view());
      break;
  }

  FixedText<255> text;
  ComposeMessage(text, catalogue.LoadMessageText(row.messageId), {first.c_str(), second.c_str()},
                 platform.process);
  RecordOutcome(value, row.exitCode, text.c_str(), state, platform.record);
  if (value == outcome::kSuccess) {
    if (state.silentMode) return row.exitCode;
    platform.clock.sleepMs(1000);
  }
  DisplayMessage(text.c_str(), context.moduleName.c_str(), row.boxStyle, state, platform.messages);
  return row.exitCode;
}

}  // namespace kvr
