// One line of the run record, composed piece by piece and written when it
// goes out of scope. Values that come from settings files or the system are
// added with value(): control bytes are shown escaped (\xNN), so that nothing
// can break the record's line structure, and each value is bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kvr {

class RecordLine {
 public:
  RecordLine(RunRecord& record, RecordLevel level) : record_(record), level_(level) {}
  ~RecordLine();
  RecordLine(const RecordLine&) = delete;
  RecordLine& operator=(const RecordLine&) = delete;

  // The tool's own words, as they are.
  RecordLine& operator<<(const char* words);
  RecordLine& operator<<(long long number);
  RecordLine& operator<<(int number) { return *this << static_cast<long long>(number); }
  RecordLine& operator<<(unsigned number) { return *this << static_cast<long long>(number); }
  // A value in double quotes, escaped and bounded.
  RecordLine& value(std::string_view text);
  // The same, with the first occurrence of `japanese` (fixed code page 932
  // bytes of the tool's own) marked so that the record shows it correctly on
  // every code page.
  RecordLine& value(std::string_view text, std::string_view japanese);
  // The system's error code with its meaning: "access denied (5)".
  RecordLine& error(std::uint32_t code);
  // Changes the level the line is written with.
  void level(RecordLevel level) { level_ = level; }

 private:
  void AppendEscaped(std::string_view text);
  RunRecord& record_;
  RecordLevel level_;
  std::string line_;
};

// The record's words for a run that ended before its first change, and for
// one that ended during its changes (the next run finishes the job).
constexpr char kNothingChanged[] = "nothing was changed: the run stopped before its first change";
constexpr char kStoppedMidway[] =
    "the run stopped during its changes: what was changed stays, the level is not written; "
    "running the patch again finishes the job";

// The meaning of a system error code in a few words ("sharing violation").
const char* ErrorMeaning(std::uint32_t code);

// A record that keeps nothing.
class NoRecord : public RunRecord {
 public:
  void write(RecordLevel, const std::string&) override {}
};

}  // namespace kvr
