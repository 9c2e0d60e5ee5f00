// encode and decode: one value of the settings encoding.
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/PackExit.h"
#include "files/TextEncoding.h"
#include "output/ShownValue.h"
#include "settings/ValueCodec.h"

namespace kvr::pack {
namespace {

// Writes the encoded form of one argument to stdout, or exits with kProblems when the text cannot
// become Shift-JIS.
int RunEncode(const Arguments& args, Session& session) {
  const std::string& text = args.positional[0];
  // Settings values hold Japanese as Shift-JIS; --raw encodes the bytes as given.
  const std::optional<std::string> plain =
      args.flag("--raw") ? text : ConvertText(text, TextEncoding::kUtf8, TextEncoding::kShiftJis);
  // A failed conversion is only possible without --raw, because raw text is used unchanged.
  if (!plain) {
    session.err << "kvrPack encode: the text is not UTF-8 or has a character that Shift-JIS "
                   "does not have\n";
    return exit_code::kProblems;
  }
  // Output is the encoded value alone plus a newline, so it can be pasted straight into a settings
  // file.
  session.out << EncodeValue(*plain) << '\n';
  return exit_code::kDone;
}

// Decoding that fails in any way gives no value, and the run exits with kProblems. Success shows
// the bytes through ShowValue; --raw prints them unchanged.
int RunDecode(const Arguments& args, Session& session) {
  const std::string& text = args.positional[0];
  const std::optional<std::string> bytes = DecodeValue(text);
  if (!bytes) {
    session.err << "kvrPack decode: '" << text << "' does not decode: it is not a value of the "
                << "settings encoding (wrong length, a character outside the table, or a check "
                   "character that does not match)\n";
    return exit_code::kProblems;
  }
  // Every decoded byte is shown, a 0 byte included (which the tool's readers
  // take for the end of the value).
  session.out << ShowValue(*bytes, args.flag("--raw")).text << '\n';
  // A 0 byte only draws a warning, and the exit stays kDone. For example, if the bytes are "AB",
  // 0, "C", all four are shown, but the tool would read only "AB".
  if (bytes->find('\0') != std::string::npos)
    session.err << "kvrPack decode: the value holds a 0 byte; the tool reads only what comes "
                   "before it\n";
  return exit_code::kDone;
}

}  // namespace

// Takes exactly one positional, TEXT, and allows only --raw.
Command EncodeCommand() {
  return {{"encode",
           {{"--raw"}},
           1,
           1,
           "needs exactly one TEXT",
           R"help(usage: kvrPack encode [--raw] TEXT

The encoded form of one value, as kvrIni.ini and the install information hold
it. --raw takes TEXT as bytes (Shift-JIS) instead of UTF-8.

example:
  kvrPack encode "Patch 3"
)help"},
          RunEncode};
}

// Like encode, it takes one TEXT and --raw; here --raw changes only how the decoded bytes are
// printed.
Command DecodeCommand() {
  return {{"decode",
           {{"--raw"}},
           1,
           1,
           "needs exactly one TEXT",
           R"help(usage: kvrPack decode [--raw] TEXT

The plain text of one encoded value. --raw prints its bytes as they are.

example:
  kvrPack decode "KTK)"
)help"},
          RunDecode};
}

}  // namespace kvr::pack
