#include "ApplySequence.h"

#include "MessageComposer.h"
#include "OutcomeReport.h"
#include "RecordLine.h"
#include "steps/ApplicabilityCheck.h"
#include "steps/FileReplacer.h"
#include "steps/LevelStamp.h"
#include "steps/ProductCloser.h"
#include "steps/RegistryQuoter.h"

namespace kvr {

namespace {
void RaiseUnlessZero(Outcome value) {
  if (value != outcome::kSuccess) throw RaisedOutcome{value};
}
}  // namespace

void ApplySequence(RunContext& context, RunState& state, Platform& platform,
                   MessageCatalogue& catalogue) {
  FixedText<255> text;
  if (!state.silentMode) {
    ComposeMessage(text, catalogue.LoadMessageText(message::kConfirm),
                   {context.moduleName.c_str(), context.productName.c_str()}, platform.process);
    // Only OK confirms: Cancel, Escape, closing the box or no box at all do not.
    const int answer =
        platform.messages.showBox(text.c_str(), context.moduleName.c_str(), style::kConfirmBox);
    RecordLine(platform.record, RecordLevel::kInfo)
        << "confirmation answered " << (answer == box::kIdOk ? "OK" : "other than OK") << " ("
        << answer << ")";
    if (answer != box::kIdOk) throw RaisedOutcome{outcome::kNotConfirmed};
  }

  const Outcome checked = ApplicabilityCheck(context);
  {
    RecordLine line(platform.record,
                    checked == outcome::kSuccess ? RecordLevel::kInfo : RecordLevel::kError);
    line << "checks: installed version ";
    line.value(context.productVersion.view()) << ", patch for ";
    line.value(context.version.view())
        << "; installed service pack " << static_cast<long long>(context.productSpNo) << ", patch "
        << static_cast<long long>(context.productPtNo)
        << (checked == outcome::kSuccess ? ": passed" : ": failed");
  }
  RaiseUnlessZero(checked);
  RaiseUnlessZero(ProductCloser(context, platform.desktop, platform.clock, platform.record));
  FileWork work{platform.files, platform.process, platform.clock, platform.record};
  RaiseUnlessZero(FileReplacer(context, work, state.failedFile));
  RaiseUnlessZero(
      RegistryQuoter(context, platform.registry, state.failedRegistryValue, platform.record));
  RaiseUnlessZero(LevelStamp(context, platform.profile, work));
}

}  // namespace kvr
