// How the loader or a step ends: kSuccess goes on, any other value ends the
// run. One closed list of names and numbers (a number is never reused for
// another meaning); OutcomeReport maps each to its exit code, message, box
// and meaning, and refuses to build without a row for every one.
#pragma once

#include <cstdint>

namespace kvr {

// X(name, number)
#define KVR_OUTCOMES(X)   \
  X(kSuccess, 0)          \
  X(kSettingsUnusable, 2) \
  X(kProductRunning, 4)   \
  X(kVersionMismatch, 5)  \
  X(kNotConfirmed, 7)     \
  X(kNotInstalled, 8)     \
  X(kAlreadyRunning, 9)   \
  X(kOrsaInstalled, 10)   \
  X(kOrsaMissing, 11)     \
  X(kAlreadyApplied, 12)  \
  X(kBadParameter, 13)    \
  X(kFileNotWritten, 20)  \
  X(kRegistryFailed, 30)  \
  X(kRestartRequired, 40) \
  X(kRestartPending, 41)  \
  X(kReverted, 50)        \
  X(kNotAtThisLevel, 51)  \
  X(kNothingKept, 52)     \
  X(kUnexpected, -1)

enum class Outcome : std::int32_t {
#define KVR_OUTCOME_VALUE(name, number) name = number,
  KVR_OUTCOMES(KVR_OUTCOME_VALUE)
#undef KVR_OUTCOME_VALUE
};

// Every Outcome, in the list's order.
inline constexpr Outcome kAllOutcomes[] = {
#define KVR_OUTCOME_ITEM(name, number) Outcome::name,
    KVR_OUTCOMES(KVR_OUTCOME_ITEM)
#undef KVR_OUTCOME_ITEM
};

// A non-zero Outcome raised by PrepareRun or ApplySequence to the entry point.
struct RaisedOutcome {
  Outcome value;
};

// Ends the loader or a step with `value`; caught by CatchAtEdge.
[[noreturn]] inline void RaiseOutcome(Outcome value) {
  throw RaisedOutcome{value};
}

// Runs `body`, an Outcome-returning piece of the loader or a step, and turns an
// Outcome raised inside it into its value and any other exception into -1.
template <typename Body>
Outcome CatchAtEdge(Body&& body) noexcept {
  try {
    return body();
  } catch (const RaisedOutcome& raised) {
    return raised.value;
  } catch (...) {
    return Outcome::kUnexpected;
  }
}

}  // namespace kvr
