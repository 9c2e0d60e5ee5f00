// The value of a seam call that can fail: what the call gives, or the
// system's error code of its failure, carried in the same value so that no
// caller ever reads a code left by another call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kvr {

// Error codes of the system that the tool tells apart (Windows' values).
namespace error {
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kPathNotFound = 3;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kInvalidHandle = 6;
constexpr std::uint32_t kInvalidData = 13;
constexpr std::uint32_t kGeneralFailure = 31;
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kReadFault = 30;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kNotSameDevice = 17;
constexpr std::uint32_t kDirNotEmpty = 145;
constexpr std::uint32_t kNotSupported = 50;
constexpr std::uint32_t kFileExists = 80;
constexpr std::uint32_t kInvalidParameter = 87;
constexpr std::uint32_t kDiskFull = 112;
constexpr std::uint32_t kFilenameTooLong = 206;
constexpr std::uint32_t kAlreadyExists = 183;
constexpr std::uint32_t kMoreData = 234;
constexpr std::uint32_t kDataChecksum = 323;
constexpr std::uint32_t kFileInvalid = 1006;
constexpr std::uint32_t kKeyDeleted = 1018;
constexpr std::uint32_t kInvalidWindowHandle = 1400;
constexpr std::uint32_t kFileReadOnly = 6009;

// The name is not there: the file, or a folder on its way.
constexpr bool IsNotFound(std::uint32_t code) {
  return code == kFileNotFound || code == kPathNotFound;
}
}  // namespace error

// A failed call and the system's error code that tells why. A failure never
// carries 0: one the system gave no code for carries kGeneralFailure.
struct Failure {
  explicit Failure(std::uint32_t systemCode)
      : code(systemCode != 0 ? systemCode : error::kGeneralFailure) {}
  std::uint32_t code;
};

// A value, or the failure that stands in its place. It stands alone, not as
// a std::optional: a failure can never be copied into a form that drops its
// code, nor read as a value through a default (there is no value_or). ok(),
// error() and the test read the same for every kind of result.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : code_(failure.code) {}
  explicit operator bool() const { return value_.has_value(); }
  bool ok() const { return value_.has_value(); }
  bool has_value() const { return value_.has_value(); }
  std::uint32_t error() const { return code_; }
  // Reading the value of a failure is a fault of the caller: checked.
  const T& operator*() const& { return value_.value(); }
  T& operator*() & { return value_.value(); }
  T&& operator*() && { return std::move(value_).value(); }
  const T* operator->() const { return &value_.value(); }
  T* operator->() { return &value_.value(); }
  const T& value() const& { return value_.value(); }
  T& value() & { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }

 private:
  std::optional<T> value_;
  std::uint32_t code_ = 0;
};

// Done, or the failure. A default one is done.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : code_(failure.code) {}
  explicit operator bool() const { return code_ == 0; }
  bool ok() const { return code_ == 0; }
  std::uint32_t error() const { return code_; }

 private:
  std::uint32_t code_ = 0;
};

// An opened file or key, owned (closed when this or the unique_ptr it is
// moved into ends), or the failure to open it.
template <class T>
class Result<std::unique_ptr<T>> {
 public:
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Result(std::unique_ptr<U> handle)
      : handle_(std::move(handle)), code_(handle_ ? 0 : error::kGeneralFailure) {}
  Result(Failure failure) : code_(failure.code) {}
  explicit operator bool() const { return handle_ != nullptr; }
  bool ok() const { return handle_ != nullptr; }
  T* operator->() const { return handle_.get(); }
  T& operator*() const { return *handle_; }
  T* get() const { return handle_.get(); }
  // Hands the handle over; this keeps the code.
  operator std::unique_ptr<T>() && { return std::move(handle_); }
  std::uint32_t error() const { return code_; }

 private:
  std::unique_ptr<T> handle_;
  std::uint32_t code_ = 0;
};

}  // namespace kvr
