#include "base/RecordLine.h"

#include <cstdio>

namespace kvr {
namespace {

// A value longer than this is cut and marked, so one line stays readable.
constexpr std::size_t kValueBound = 1024;
constexpr std::size_t kLineBound = 8192;

}  // namespace

RecordLine::~RecordLine() {
  try {
    record_.write(level_, line_);
  } catch (...) {
    // The record never changes how a run ends.
  }
}

RecordLine& RecordLine::operator<<(const char* words) {
  if (line_.size() < kLineBound) line_ += words ? words : "";
  return *this;
}

RecordLine& RecordLine::operator<<(long long number) {
  line_ += std::to_string(number);
  return *this;
}

RecordLine& RecordLine::value(std::string_view text) {
  return value(text, std::string_view());
}

RecordLine& RecordLine::value(std::string_view text, std::string_view japanese) {
  if (line_.size() >= kLineBound) return *this;
  line_ += '"';
  const bool cut = text.size() > kValueBound;
  if (cut) text = text.substr(0, kValueBound);
  const std::size_t at = japanese.empty() ? std::string_view::npos : text.find(japanese);
  if (at == std::string_view::npos) {
    AppendEscaped(text);
  } else {
    AppendEscaped(text.substr(0, at));
    line_ += kRecordCp932Begin;
    AppendEscaped(japanese);
    line_ += kRecordCp932End;
    AppendEscaped(text.substr(at + japanese.size()));
  }
  line_ += cut ? "\"..." : "\"";
  return *this;
}

void RecordLine::AppendEscaped(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line_ += escaped;
    } else {
      line_ += c;
    }
  }
}

RecordLine& RecordLine::error(std::uint32_t code) {
  line_ += ErrorMeaning(code);
  line_ += " (" + std::to_string(code) + ")";
  return *this;
}

const char* ErrorMeaning(std::uint32_t code) {
  switch (code) {
    case 0:
      return "no error code";
    case error::kFileNotFound:
      return "file not found";
    case error::kPathNotFound:
      return "path not found";
    case error::kAccessDenied:
      return "access denied";
    case error::kInvalidHandle:
      return "invalid handle";
    case error::kSharingViolation:
      return "sharing violation";
    case error::kReadFault:
      return "read fault";
    case error::kLockViolation:
      return "lock violation";
    case error::kFileExists:
    case error::kAlreadyExists:
      return "file exists";
    case error::kDiskFull:
      return "disk full";
    case 39:
      return "disk full";
    case error::kInvalidData:
      return "invalid data";
    case error::kGeneralFailure:
      return "general failure";
    case error::kInvalidParameter:
      return "invalid parameter";
    case error::kFilenameTooLong:
      return "file name too long";
    case error::kMoreData:
      return "more data than fits";
    case error::kFileReadOnly:
      return "the file is read-only";
    case error::kFileInvalid:
      return "another file has taken the staged file's name";
    case error::kDataChecksum:
      return "the staged file was changed after it was written";
    case error::kInvalidWindowHandle:
      return "invalid window handle";
    default:
      return "system error";
  }
}

}  // namespace kvr
