// The process-wide defences of an elevated program, turned on before it does
// anything else. Plain values, so that the run record can tell what this PC
// offered and what it refused.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::win32 {

enum class MitigationState {
  kApplied,      // on, and confirmed where Windows can be asked
  kUnconfirmed,  // the call reported success, but Windows does not report it on
  kRefused,      // the call failed; `error` holds the system's error code
  kUnavailable,  // this Windows does not have the call
};

struct MitigationResult {
  MitigationState state = MitigationState::kUnavailable;
  std::uint32_t error = 0;
};

struct Mitigations {
  // DLLs that Windows loads on the tool's behalf come from the system folder
  // only, never from the program's folder or the current directory.
  MitigationResult dllSearch;
  // Junctions and links created by non-administrators are not followed by
  // the file calls of this process.
  MitigationResult redirectionTrust;
};

// Turns both defences on where this Windows has them. Both calls are looked up
// at run time, so the program starts where they are missing; a defence that
// cannot be turned on is reported, never fatal. Call it first: a DLL that the
// system loads before the call is searched for the usual way.
Mitigations ApplyMitigations();

// A short English word for `state`, for records and test output.
const char* MitigationStateName(MitigationState state);

// Both results in a few words for the run record: "DLL search restricted:
// applied; redirection trust: refused, access denied (5)".
std::string DescribeMitigations(const Mitigations& mitigations);

}  // namespace kvr::win32
