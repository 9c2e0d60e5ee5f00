#include "steps/RegistryQuoter.h"

#include <optional>
#include <string_view>

#include "RecordLine.h"
#include "settings/TextRules.h"

namespace kvr {
namespace {

constexpr std::size_t kQueryCapacity = 1024;
// The quoted text, terminator included, must fit this many bytes.
constexpr std::size_t kQuotedCapacity = 1024;

// Why a value was not quoted, told in the record.
bool NotQuoted(RecordLine& line, const char* why, std::uint32_t code = 0) {
  line.level(RecordLevel::kError);
  line << ": not quoted, " << why;
  if (code != 0) line.error(code);
  return false;
}

// Quotes one value. False on any failure; the key is closed on every path.
bool QuoteEntry(const RegistryEntry& entry, Registry& registry, RunRecord& record) {
  RecordLine line(record, RecordLevel::kInfo);
  line << "registry value ";
  line.value(std::string(entry.hive.view()) + "\\" + std::string(entry.keyPath.view()) + "\\" +
             std::string(entry.valueName.view()));
  const std::optional<RootKey> root = RootKeyNamed(entry.hive.view());
  if (!root) return NotQuoted(line, "unknown root key");
  const std::unique_ptr<RegistryKey> key = registry.open(*root, entry.keyPath.c_str());
  if (!key) return NotQuoted(line, "the key cannot be opened: ", registry.lastError());
  const std::optional<RegistryValue> value = key->query(entry.valueName.c_str(), kQueryCapacity);
  if (!value) return NotQuoted(line, "the value cannot be read: ", registry.lastError());

  // Only text values are quoted: writing text into a number, binary or list
  // value would destroy it.
  if (value->type != kRegSz && value->type != kRegExpandSz)
    return NotQuoted(line, "it is not a text value");

  // The text is the data up to its first NUL.
  const std::string_view data(reinterpret_cast<const char*>(value->data.data()),
                              value->data.size());
  const std::string_view text = data.substr(0, data.find('\0'));
  const std::size_t length = text.size();
  line << " was ";
  line.value(text);
  if (text.empty()) return true;

  const bool quoteFront = text.front() != '"';
  // The last character is tested after the opening quote may have been added,
  // so a lone double quote counts as quoted at both ends.
  const bool quoteBack = text.back() != '"';
  if (!quoteFront && !quoteBack) {
    line << ", already quoted";
    return true;
  }

  // A text that does not fit with its quotes is refused, never cut.
  const std::size_t quotedLength = length + (quoteFront ? 1 : 0) + (quoteBack ? 1 : 0);
  if (quotedLength > kQuotedCapacity - 1) return NotQuoted(line, "too long to quote");
  FixedText<kQuotedCapacity> quoted;
  if (quoteFront) quoted.append("\"");
  quoted.append(text);
  if (quoteBack) quoted.append("\"");
  // Written with the type it had; the length counts no terminator.
  if (!key->set(entry.valueName.c_str(), value->type, quoted.c_str(), quoted.size()))
    return NotQuoted(line, "it cannot be written: ", registry.lastError());
  if (!key->flush()) return NotQuoted(line, "it cannot be made durable: ", registry.lastError());
  line << ", now ";
  line.value(quoted.view());
  return true;
}

}  // namespace

std::optional<RootKey> RootKeyNamed(std::string_view hive) {
  if (hive == "HKEY_CLASSES_ROOT") return RootKey::kClassesRoot;
  if (hive == "HKEY_CURRENT_USER") return RootKey::kCurrentUser;
  if (hive == "HKEY_LOCAL_MACHINE") return RootKey::kLocalMachine;
  if (hive == "HKEY_USERS") return RootKey::kUsers;
  return std::nullopt;
}

Outcome RegistryQuoter(const RunContext& context, Registry& registry, FixedText<1024>& failedValue,
                       RunRecord& record) {
  return CatchAtEdge([&]() -> Outcome {
    for (const RegistryEntry& entry : context.registries) {
      if (ParseSettingsNumber(entry.mode.view()) != 0) continue;
      if (!QuoteEntry(entry, registry, record)) {
        failedValue.assign(entry.hive.view());
        failedValue.append("\\");
        failedValue.append(entry.keyPath.view());
        failedValue.append("\\");
        failedValue.append(entry.valueName.view());
        return outcome::kRegistryFailed;
      }
    }
    return outcome::kSuccess;
  });
}

}  // namespace kvr
