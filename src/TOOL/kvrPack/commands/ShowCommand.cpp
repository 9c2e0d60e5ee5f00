// show: every section and key of a settings file with its decoded value.
#include <algorithm>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/FileBytes.h"
#include "output/JsonText.h"
#include "output/ShownValue.h"
#include "settings/EncodedIniReader.h"
#include "settings/ProfileText.h"
#include "settings/SettingsNames.h"
#include "settings/ValueCodec.h"

namespace kvr::pack {
namespace {

// Searches linearly, comparing with SameProfileName rather than ==. The first name is recorded and
// returns false; any later name it matches returns true and is not added again.
bool SeenBefore(std::vector<std::string>& seen, std::string_view name) {
  const bool before = std::any_of(seen.begin(), seen.end(), [&](const std::string& other) {
    return SameProfileName(other, name);
  });
  if (!before) seen.emplace_back(name);
  return before;
}

// Parses the whole file into profile lines and reports each section and key in file order. Text
// mode prints as it goes; JSON mode collects objects and prints a single document at the end. The
// exit code is kProblems once any value fails to decode.
int RunShow(const Arguments& args, Session& session) {
  const bool raw = args.flag("--raw");
  const bool json = args.json();
  // The two options exclude each other because JSON output carries values as UTF-8.
  if (raw && json)
    return UsageError(session, "show", "--json shows values as UTF-8, without --raw");
  const std::string& file = args.positional[0];
  const std::optional<std::string> bytes = ReadFileBytes(HostPath(file));
  if (!bytes) {
    session.err << file << ": cannot be read\n";
    return exit_code::kFileError;
  }

  // Every line the profile functions see, in file order; what the tool would
  // not read (a repeated section or key) is marked, not left out.
  bool flagged = false;
  // Buffered rather than printed, so they can be replaced by a single hint when the file turns out
  // to be a plain description.
  std::vector<std::string> undecodable;  // stderr lines, one per value
  // Counts only keys in kPatchSection. The hint after the loop compares these two counts.
  int decodedInInstall = 0, undecodableInInstall = 0;
  std::string section;
  // Set at each section header and applied to every key until the next header.
  bool sectionIgnored = false;
  // Sections are remembered across the whole file, but keys is cleared at each header, so a
  // repeated key is only detected within one section.
  std::vector<std::string> sections, keys;
  std::vector<std::string> jsonSections, jsonKeys;  // with --json
  // One key: its state ("value", "empty", "no value", "does not decode") and
  // the text shown for it (none when empty or without value).
  const auto key = [&](const std::string& name, const char* state,
                       const std::optional<ShownValue>& shown, const char* ignored) {
    // In JSON mode nothing is printed yet. The ignored marker becomes a boolean: it is "" for a
    // key that counts, and any other text for one that does not.
    if (json) {
      jsonKeys.push_back(JsonObject()
                             .Text("section", ShowValue(section, false).text)
                             .Text("name", name)
                             .Text("state", state)
                             .Json("value", shown ? JsonString(shown->text) : "null")
                             .Bool("ignored", *ignored != '\0')
                             .Bool("notShiftJis", shown && shown->notShiftJis)
                             .Inline());
      return;
    }
    // Text mode branches on the state string. The "value" and "does not decode" cases dereference
    // shown, so callers must pass a value for those two.
    const std::string st = state;
    session.out << name
                << (st == "value"      ? " = " + BlanksVisible(shown->text)
                    : st == "empty"    ? std::string(" = (empty: read as missing)")
                    : st == "no value" ? std::string(" ! no '=' on this line: no value")
                                       : " ! does not decode: " + shown->text)
                << (st == "value" && shown->notShiftJis
                        ? "   (not Shift-JIS text: bytes shown as \\xNN)"
                        : "")
                << ignored << '\n';
  };
  for (const ProfileLine& line : ParseProfileText(*bytes)) {
    // A line starting with ';' is a comment to the profile functions.
    if (line.blank || (!line.section && !line.name.empty() && line.name[0] == ';')) continue;
    // Only the displayed name goes through ShowValue. The raw name is kept for comparisons and
    // messages.
    const std::string name = ShowValue(line.name, raw).text;
    if (line.section) {
      // Holds the raw bytes, because it is compared with kPatchSection and shown in the stderr
      // messages.
      section = std::string(line.name);
      sectionIgnored = SeenBefore(sections, line.name);
      keys.clear();
      if (json)
        jsonSections.push_back(
            JsonObject().Text("name", name).Bool("ignored", sectionIgnored).Inline());
      else
        session.out << '[' << name << ']'
                    << (sectionIgnored ? "   (ignored: an earlier section of this name counts)"
                                       : "")
                    << '\n';
      continue;
    }
    // Uses the raw section and key bytes, not their shown forms.
    const std::string where = file + ": [" + section + "] " + std::string(line.name);
    // A repeated section takes priority, so keys under it are not checked against earlier keys.
    const char* const ignored = sectionIgnored ? "   (ignored: its section is a repeat)"
                                : SeenBefore(keys, line.name)
                                    ? "   (ignored: an earlier key counts)"
                                    : "";
    // A line without '=' has no value at all, which differs from an empty one.
    if (!line.value) {
      key(name, "no value", std::nullopt, ignored);
      continue;
    }
    // Reduces the raw value text to what the profile functions would return. An empty result is
    // reported as read-as-missing and is not decoded.
    const std::string stored = ProfileReturnedValue(*line.value);
    if (stored.empty()) {
      key(name, "empty", std::nullopt, ignored);
      continue;
    }
    // A failure makes the whole run exit with kProblems. It is still listed, with the stored text
    // shown.
    const std::optional<std::string> plain = DecodeValue(stored);
    if (!plain) {
      flagged = true;
      key(name, "does not decode", ShowValue(stored, raw), ignored);
      undecodable.push_back(where + ": value does not decode");
      if (SameProfileName(section, kPatchSection)) ++undecodableInInstall;
      continue;
    }
    // For example, 3 undecodable keys against 1 decoded key in this section make the hint below
    // print once, instead of three "does not decode" lines.
    if (SameProfileName(section, kPatchSection)) ++decodedInInstall;
    // The tool reads a value up to its first 0 byte.
    key(name, "value", ShowValue(plain->c_str(), raw), ignored);
  }
  // Most values of [INSTALL] in clear text: a plain description, told once
  // instead of value by value.
  if (!json && undecodableInInstall > decodedInInstall)
    session.err << file
                << ": its values are not encoded: this looks like a plain description, which "
                   "kvrPack build takes (kvrPack build "
                << file << " OUTDIR); show reads kvrIni.ini and install information files\n";
  else if (!json)
    for (const std::string& line : undecodable) session.err << line << '\n';
  // "ok" is the reverse of flagged. In JSON mode the per-value stderr lines and the hint are not
  // written.
  if (json)
    session.out << JsonObject()
                       .Text("file", file)
                       .Bool("ok", !flagged)
                       .Json("sections", JsonArray(jsonSections))
                       .Json("keys", JsonArray(jsonKeys))
                       .Document();
  return flagged ? exit_code::kProblems : exit_code::kDone;
}

}  // namespace

// Allows --raw and the shared JSON option, with exactly one positional, the FILE.
Command ShowCommand() {
  return {{"show",
           {{"--raw"}, kJsonOption},
           1,
           1,
           "needs exactly one FILE",
           R"help(usage: kvrPack show [--raw | --json] FILE

Every section and key of a settings file (kvrIni.ini, an install information
file), decoded; what the tool would not read is marked. Comment lines (';')
are left out. Exit code 1 when a value does not decode. --json writes one
document on stdout instead: {"file", "ok", "sections": [{"name", "ignored"}],
"keys": [{"section", "name", "state", "value", "ignored", "notShiftJis"}]}.

example:
  kvrPack show patch\kvrIni.ini
)help"},
          RunShow};
}

}  // namespace kvr::pack
