#include "platform/Win32Mitigations.h"

#include <windows.h>

namespace kvr::win32 {
namespace {

// Values of the system's headers, defined here so that the program builds
// with headers that predate the redirection-trust policy.
constexpr DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr int kRedirectionTrustPolicy = 16;      // ProcessRedirectionTrustPolicy
constexpr DWORD kEnforceRedirectionTrust = 0x1;  // its first flag bit

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);
using GetProcessMitigationPolicyFn = BOOL(WINAPI*)(HANDLE, int, PVOID, SIZE_T);

// The export `name` of kernel32 as a function of type Fn, or null. The cast
// goes through void(*)(), the one function type any other converts to.
template <typename Fn>
Fn KernelExport(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");  // always loaded
  if (!kernel) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

MitigationResult RestrictDllSearch() {
  MitigationResult result;
  const auto set = KernelExport<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (!set) return result;
  result.state = set(kSearchSystem32) ? MitigationState::kApplied : MitigationState::kRefused;
  if (result.state == MitigationState::kRefused) result.error = GetLastError();
  return result;
}

MitigationResult EnforceRedirectionTrust() {
  MitigationResult result;
  const auto set = KernelExport<SetProcessMitigationPolicyFn>("SetProcessMitigationPolicy");
  if (!set) return result;
  DWORD flags = kEnforceRedirectionTrust;
  if (!set(kRedirectionTrustPolicy, &flags, sizeof flags)) {
    result.state = MitigationState::kRefused;
    result.error = GetLastError();
    return result;
  }
  // Asked back, so that a call that reports success without doing anything
  // is not recorded as a defence.
  const auto get = KernelExport<GetProcessMitigationPolicyFn>("GetProcessMitigationPolicy");
  DWORD now = 0;
  const bool confirmed = get &&
                         get(GetCurrentProcess(), kRedirectionTrustPolicy, &now, sizeof now) &&
                         (now & kEnforceRedirectionTrust) != 0;
  result.state = confirmed ? MitigationState::kApplied : MitigationState::kUnconfirmed;
  return result;
}

}  // namespace

Mitigations ApplyMitigations() {
  Mitigations mitigations;
  mitigations.dllSearch = RestrictDllSearch();
  mitigations.redirectionTrust = EnforceRedirectionTrust();
  return mitigations;
}

const char* MitigationStateName(MitigationState state) {
  switch (state) {
    case MitigationState::kApplied:
      return "applied";
    case MitigationState::kUnconfirmed:
      return "unconfirmed";
    case MitigationState::kRefused:
      return "refused";
    case MitigationState::kUnavailable:
      return "unavailable";
  }
  return "unknown";
}

namespace {

std::string Describe(const char* what, const MitigationResult& result) {
  std::string text = std::string(what) + ": " + MitigationStateName(result.state);
  if (result.state == MitigationState::kRefused) text += ", error " + std::to_string(result.error);
  return text;
}

}  // namespace

std::string DescribeMitigations(const Mitigations& mitigations) {
  return Describe("DLL search restricted", mitigations.dllSearch) + ", " +
         Describe("redirection trust", mitigations.redirectionTrust);
}

}  // namespace kvr::win32
