#include "OutcomeReport.h"

#include <cstdlib>

#include "MessageComposer.h"
#include "base/RecordLine.h"

namespace kvr {

// "パッチ・SP適用ファイル"
const char kDefaultModuleCaption[] =
    "\x83\x70\x83\x62\x83\x60\x81\x45\x53\x50\x93\x4B\x97\x70\x83\x74\x83\x40\x83\x43\x83\x8B";

namespace {

using P = Placeholders;

constexpr OutcomeRow kTable[] = {
    {Outcome::kSuccess, 0, message::kSuccess, P::kModuleAndProduct, style::kSuccessBox, "success"},
    {Outcome::kSettingsUnusable, 5, message::kSettingsUnusable, P::kModuleNameOrDefault,
     style::kErrorBox, "a settings file or value is missing or unusable"},
    {Outcome::kProductRunning, 3, message::kProductRunning, P::kProductTwice, style::kErrorBox,
     "the product is still running"},
    {Outcome::kVersionMismatch, 1, message::kVersionMismatch, P::kProductAndVersionDisp,
     style::kErrorBox, "the installed product has another version"},
    {Outcome::kNotConfirmed, 0, 0, P::kNone, 0, "success"},
    {Outcome::kNotInstalled, 4, message::kNotInstalled, P::kProductAndVersionDisp, style::kErrorBox,
     "the product is not installed"},
    {Outcome::kAlreadyRunning, 9, message::kAlreadyRunning, P::kModuleName, style::kErrorBox,
     "another copy of kvrPatch is running"},
    {Outcome::kOrsaInstalled, 10, message::kOrsaInstalled, P::kEditionsPairAndWord,
     style::kErrorBox, "the patch is for another edition of the product"},
    {Outcome::kOrsaMissing, 10, message::kOrsaMissing, P::kEditionWordAndPair, style::kErrorBox,
     "the patch is for another edition of the product"},
    {Outcome::kAlreadyApplied, 12, message::kAlreadyApplied, P::kLevelWord, style::kErrorBox,
     "the patch (or a later one) is already applied"},
    {Outcome::kBadParameter, 13, message::kBadParameter, P::kNone, style::kErrorBox,
     "the command line is invalid"},
    {Outcome::kFileNotWritten, 2, message::kFileNotWritten, P::kFailedFile, style::kErrorBox,
     "a file could not be written"},
    {Outcome::kRegistryFailed, 6, message::kRegistryFailed, P::kFailedRegistryValue,
     style::kErrorBox, "a registry value could not be quoted"},
    {Outcome::kRestartRequired, 3010, message::kRestartRequired, P::kModuleAndProduct,
     style::kInformationBox, "applied; a restart of the PC completes it"},
    {Outcome::kRestartPending, 350, message::kRestartPending, P::kModuleName, style::kErrorBox,
     "not applied: restart the PC first (an earlier change waits for it), then run it again"},
    {Outcome::kReverted, 0, message::kReverted, P::kModuleAndProduct, style::kSuccessBox,
     "success"},
    {Outcome::kNotAtThisLevel, 14, message::kNotAtThisLevel, P::kModuleName, style::kErrorBox,
     "not taken back: the installed level is not this patch's (not applied, or a later patch is "
     "applied: take that one back first)"},
    {Outcome::kNothingKept, 15, message::kNothingKept, P::kModuleName, style::kErrorBox,
     "not taken back: nothing whole was kept for this patch on this PC"},
    {Outcome::kUnexpected, 99, message::kException, P::kModuleName, style::kErrorBox,
     "unexpected error"},
};

// Every Outcome of the list has exactly one row: a value added without its
// row does not build.
constexpr bool EveryOutcomeHasOneRow() {
  for (const Outcome value : kAllOutcomes) {
    int rows = 0;
    for (const OutcomeRow& row : kTable) rows += row.outcome == value ? 1 : 0;
    if (rows != 1) return false;
  }
  return sizeof kTable / sizeof kTable[0] == sizeof kAllOutcomes / sizeof kAllOutcomes[0];
}
static_assert(EveryOutcomeHasOneRow(), "every Outcome needs exactly one row in the table");

constexpr OutcomeRow kOtherValue = {Outcome::kSuccess, 0, 0, P::kNone, 0, "success"};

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
  for (const OutcomeRow& row : kTable)
    if (row.exitCode == exitCode) return row.meaning;
  return LookupOutcome(Outcome::kUnexpected).meaning;
}

namespace {

// The outcome's line: its exit code, meaning and the message that was shown
// (or, silently, would have been).
void RecordOutcome(Outcome value, int exitCode, const char* text, const RunState& state,
                   RunRecord& record) {
  // Already applied is a success to every deployment system; a restart to
  // finish or to wait for is a warning.
  const RecordLevel level =
      exitCode == 0 || value == Outcome::kAlreadyApplied ? RecordLevel::kInfo
      : value == Outcome::kRestartRequired || value == Outcome::kRestartPending
          ? RecordLevel::kWarning
          : RecordLevel::kError;
  RecordLine line(record, level);
  line << "exit code " << exitCode << ": " << ExitCodeMeaning(exitCode);
  if (value == Outcome::kNotConfirmed) line << "; not confirmed";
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
      first.assign(catalogue.LoadMessageText(
          context.kind() == ModuleKind::kPatch ? message::kPatchWord : message::kServicePackWord));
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
  if (value == Outcome::kSuccess) {
    if (state.silentMode) return row.exitCode;
    platform.clock.sleepMs(1000);
  }
  DisplayMessage(text.c_str(), context.moduleName.c_str(), row.boxStyle, state, platform.messages);
  return row.exitCode;
}

}  // namespace kvr
