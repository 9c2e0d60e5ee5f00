// set: one value written encoded into a settings file, the rest kept.
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/TextEncoding.h"
#include "settings/EncodedIniReader.h"
#include "settings/ValueCodec.h"

namespace kvr::pack {

namespace {

// Takes its four positionals by index without checking, relying on SetCommand declaring exactly
// four.
int RunSet(const Arguments& args, Session& session) {
  const std::string& file = args.positional[0];
  const std::string& section = args.positional[1];
  const std::string& key = args.positional[2];
  const std::string& value = args.positional[3];
  const std::string where = file + ": [" + section + "] " + key;
  // A name that the profile functions would read differently would corrupt the file.
  const bool badSection = section.empty() || section.find_first_of("]\r\n") != std::string::npos;
  // An '=' in a key would split it from its value when read back; for example, key "a=b" set to
  // "1" would come back as key "a" with value "b=1".
  const bool badKey = key.empty() || key.find_first_of("=[\r\n") != std::string::npos;
  if (badSection || badKey) {
    // When both names are bad, only the section is named, since badSection is tested first.
    session.err << where << ": not a usable " << (badSection ? "section" : "key") << " name\n";
    return exit_code::kUsage;
  }

  // Without --raw, the UTF-8 argument becomes Shift-JIS before encoding, and a failed conversion
  // yields no value. With --raw, the bytes are used as given.
  const std::optional<std::string> plain =
      args.flag("--raw") ? value : ConvertText(value, TextEncoding::kUtf8, TextEncoding::kShiftJis);
  if (!plain) {
    session.err << where << ": " << WhyNotConvertible(value, TextEncoding::kShiftJis) << '\n';
    return exit_code::kProblems;
  }
  // The encoded form, not the plain one, is what gets written, so the length limit below is
  // checked on it.
  const std::string encoded = EncodeValue(*plain);
  // The tool reads at most 1023 characters: a longer value could never be read back.
  if (encoded.size() > kProfileReadCapacity - 1 || plain->find('\0') != std::string::npos) {
    session.err << where << ": the value is longer than the 510 bytes the tool can read back\n";
    return exit_code::kProblems;
  }
  // A file with no host path is reported like a failed write, as kFileError. Otherwise only this
  // one key is written through the host's profile functions.
  const std::optional<std::string> path = session.host.SeamPath(file);
  if (!path ||
      !session.host.profile().write(section.c_str(), key.c_str(), encoded.c_str(), path->c_str())) {
    session.err << where << ": cannot be written\n";
    return exit_code::kFileError;
  }
  return exit_code::kDone;
}

}  // namespace

// Declares the command name, the --raw option, the positional count bounds (both 4), the message
// for a wrong count, the help text and the handler.
Command SetCommand() {
  return {{"set",
           {{"--raw"}},
           4,
           4,
           "needs FILE SECTION KEY VALUE",
           R"help(usage: kvrPack set [--raw] FILE SECTION KEY VALUE

Writes one value, encoded, keeping the rest of the file as it is.

example:
  kvrPack set C:\Windows\Kovra.ini LICENSE PTNO 2
)help"},
          RunSet};
}

}  // namespace kvr::pack
