#include "SequenceParts.h"

#include "MessageComposer.h"
#include "OutcomeReport.h"
#include "base/RecordLine.h"
#include "steps/ProductCloser.h"

namespace kvr {

void RaiseUnlessZero(Outcome value) {
  if (value != Outcome::kSuccess) throw RaisedOutcome{value};
}

void RaiseUnchanged(Outcome value, RunRecord& record) {
  if (value == Outcome::kSuccess) return;
  RecordLine(record, RecordLevel::kError) << kNothingChanged;
  throw RaisedOutcome{value};
}

void Confirm(unsigned messageId, const RunContext& context, const RunState& state,
             Platform& platform, MessageCatalogue& catalogue) {
  if (state.silentMode) return;
  FixedText<255> text;
  ComposeMessage(text, catalogue.LoadMessageText(messageId),
                 {context.moduleName.c_str(), context.productName.c_str()}, platform.process);
  // Only OK confirms: Cancel, Escape, closing the box or no box at all do not.
  const int answer =
      platform.messages.showBox(text.c_str(), context.moduleName.c_str(), style::kConfirmBox);
  RecordLine(platform.record, RecordLevel::kInfo)
      << "confirmation answered " << (answer == box::kIdOk ? "OK" : "other than OK") << " ("
      << answer << ")";
  if (answer != box::kIdOk) throw RaisedOutcome{Outcome::kNotConfirmed};
}

Outcome StageWhileProductQuits(const RunContext& context, const Plan& plan, FileWork& work,
                               Platform& platform, StagedFiles& staged, FixedText<260>& failedFile,
                               const std::function<void()>& alsoDuringWait) {
  Outcome stagedFiles = Outcome::kSuccess;
  const auto stageFiles = [&] {
    stagedFiles =
        CatchAtEdge([&] { return StageFiles(plan, work, staged, failedFile, &platform.hashing); });
    if (stagedFiles == Outcome::kSuccess && alsoDuringWait) alsoDuringWait();
  };
  RaiseUnlessZero(
      ProductCloser(context, platform.desktop, platform.clock, platform.record, stageFiles));
  return stagedFiles;
}

void TellScheduleUnreadable(const Plan& plan, RunRecord& record) {
  if (!plan.scheduleUnreadable) return;
  RecordLine line(record, RecordLevel::kWarning);
  line << "the moves scheduled for the next start could not be read: ";
  line.error(*plan.scheduleUnreadable);
}

}  // namespace kvr
