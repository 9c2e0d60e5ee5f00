#include "steps/RegistryQuoter.h"

#include <optional>
#include <string_view>

#include "base/RecordLine.h"
#include "plan/EntryRules.h"
#include "plan/PlanStop.h"

namespace kvr {
namespace {

// Quotes one handled entry, looked at again. False on any failure, told in
// the record; the key is closed on every path.
bool QuoteEntry(const RegistryEntry& entry, Registry& registry, RunRecord& record) {
  ValueCheck check = PreflightValue(entry, registry);
  RecordLine line(record, RecordLevel::kInfo);
  line << "registry value ";
  line.value(ValueNameOf(entry));
  if (check.problem) {
    NotQuoted(line, *check.problem);
    return false;
  }
  if (check.quoting.text.empty()) return true;
  line << " was ";
  line.value(check.quoting.text);
  const auto failed = [&](const char* why, std::uint32_t code) {
    NotQuoted(line, EntryProblem{code, why});
    return false;
  };
  if (!check.quoting.changes()) {
    line << ", already quoted";
    // A run killed after its write may have left the quotes only in memory.
    if (const Result<void> flushed = check.key->flush(); !flushed)
      return failed("it cannot be made durable", flushed.error());
    return true;
  }
  // Written with the type it had; the length counts no terminator.
  const std::string& quoted = check.quoting.quoted;
  if (const Result<void> set =
          check.key->set(entry.valueName.c_str(), check.type, quoted.data(), quoted.size());
      !set)
    return failed("it cannot be written", set.error());
  // On disk before the level stamp is, so a stamp never outlives the quotes.
  if (const Result<void> flushed = check.key->flush(); !flushed)
    return failed("it cannot be made durable", flushed.error());
  line << ", now ";
  line.value(quoted);
  return true;
}

}  // namespace

Outcome RegistryQuoter(const Plan& plan, Registry& registry, FixedText<1024>& failedValue,
                       RunRecord& record) {
  return CatchAtEdge([&]() -> Outcome {
    for (const ValueOperation& value : plan.values) {
      if (!value.handled) continue;
      if (!QuoteEntry(*value.entry, registry, record)) {
        failedValue.assign(value.name);
        return Outcome::kRegistryFailed;
      }
    }
    return Outcome::kSuccess;
  });
}

}  // namespace kvr
