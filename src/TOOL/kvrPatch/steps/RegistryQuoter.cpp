#include "steps/RegistryQuoter.h"

#include <optional>
#include <string_view>

#include "base/RecordLine.h"
#include "plan/EntryRules.h"

namespace kvr {
namespace {

// Checks one handled entry and, when `write` is set, quotes it. False on any
// failure, told in the record; the key is closed on every path.
bool HandleEntry(const RegistryEntry& entry, Registry& registry, RunRecord& record, bool write) {
  ValueCheck check = PreflightValue(entry, registry);
  // A value that passes the preflight is told when it is written.
  if (!write && !check.problem) return true;
  RecordLine line(record, RecordLevel::kInfo);
  line << "registry value ";
  line.value(ValueNameOf(entry));
  if (check.key && !check.problem && !check.quoting.text.empty()) {
    line << " was ";
    line.value(check.quoting.text);
  }
  const auto notQuoted = [&](const std::string& why, std::uint32_t code) {
    line.level(RecordLevel::kError);
    line << ": not quoted, " << why.c_str();
    if (code != 0) line.error(code);
    return false;
  };
  if (check.problem) {
    const bool withCode =
        check.problem->error != error::kInvalidData && check.problem->why != "unknown root key";
    return notQuoted(check.problem->why + (withCode ? ": " : ""),
                     withCode ? check.problem->error : 0);
  }
  if (check.quoting.text.empty()) return true;
  if (!check.quoting.changes()) {
    line << ", already quoted";
    // A run killed after its write may have left the quotes only in memory.
    if (!write) return true;
    if (const Result<void> flushed = check.key->flush(); !flushed)
      return notQuoted("it cannot be made durable: ", flushed.error());
    return true;
  }
  // Written with the type it had; the length counts no terminator.
  const std::string& quoted = check.quoting.quoted;
  if (const Result<void> set =
          check.key->set(entry.valueName.c_str(), check.type, quoted.data(), quoted.size());
      !set)
    return notQuoted("it cannot be written: ", set.error());
  // On disk before the level stamp is, so a stamp never outlives the quotes.
  if (const Result<void> flushed = check.key->flush(); !flushed)
    return notQuoted("it cannot be made durable: ", flushed.error());
  line << ", now ";
  line.value(quoted);
  return true;
}

Outcome EachHandledEntry(const RunContext& context, Registry& registry,
                         FixedText<1024>& failedValue, RunRecord& record, bool write) {
  return CatchAtEdge([&]() -> Outcome {
    for (const RegistryEntry& entry : context.registries) {
      if (!QuotesValue(entry)) continue;
      if (!HandleEntry(entry, registry, record, write)) {
        failedValue.assign(ValueNameOf(entry));
        return Outcome::kRegistryFailed;
      }
    }
    return Outcome::kSuccess;
  });
}

}  // namespace

std::optional<RootKey> RootKeyNamed(std::string_view hive) {
  if (hive == "HKEY_CLASSES_ROOT") return RootKey::kClassesRoot;
  if (hive == "HKEY_CURRENT_USER") return RootKey::kCurrentUser;
  if (hive == "HKEY_LOCAL_MACHINE") return RootKey::kLocalMachine;
  if (hive == "HKEY_USERS") return RootKey::kUsers;
  return std::nullopt;
}

Outcome PreflightRegistry(const RunContext& context, Registry& registry,
                          FixedText<1024>& failedValue, RunRecord& record) {
  return EachHandledEntry(context, registry, failedValue, record, /*write=*/false);
}

Outcome RegistryQuoter(const RunContext& context, Registry& registry, FixedText<1024>& failedValue,
                       RunRecord& record) {
  return EachHandledEntry(context, registry, failedValue, record, /*write=*/true);
}

}  // namespace kvr
