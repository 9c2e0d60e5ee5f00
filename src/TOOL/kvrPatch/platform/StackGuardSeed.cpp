// Seeds the stack protector's canary before any other start-up code runs,
// without loading a DLL. The runtime's own seeding (MinGW's libssp) asks the
// system's cryptographic provider, which loads the provider's DLL before
// WinMain can restrict where DLLs come from; it leaves a canary that is
// already set alone. Compilers with their own stack cookie (/GS) need none
// of this.
#if defined(__GNUC__) && defined(_WIN32)

#include <cpuid.h>
#include <immintrin.h>
#include <windows.h>

#include <cstdint>

extern "C" void* __stack_chk_guard;

namespace {

// One 64-bit value from the processor's random number generator, when it
// has one and delivers within a few tries.
__attribute__((target("rdrnd"), no_stack_protector)) bool ProcessorRandom(std::uint64_t& value) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_RDRND)) return false;
  unsigned long long out = 0;
  for (int i = 0; i < 10; ++i) {
    if (_rdrand64_step(&out)) {
      value = out;
      return true;
    }
  }
  return false;
}

// Mixes `value` into `state` (the finaliser of SplitMix64), so that every
// input bit reaches every output bit.
__attribute__((no_stack_protector)) std::uint64_t Mix(std::uint64_t state, std::uint64_t value) {
  std::uint64_t z = state + value + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Runs before every constructor of default priority, libssp's included, and
// changes the canary while no protected function is on the stack.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() {
  if (__stack_chk_guard != nullptr) return;
  std::uint64_t seed = 0;
  std::uint64_t hardware = 0;
  if (ProcessorRandom(hardware)) seed = Mix(seed, hardware);
  // Where the processor has no generator: the values a stack cookie is
  // classically made of, unknown to another process and moved by ASLR.
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  seed = Mix(seed, static_cast<std::uint64_t>(counter.QuadPart));
  seed = Mix(seed, (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  seed =
      Mix(seed, (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) | GetCurrentThreadId());
  seed = Mix(seed, GetTickCount64());
  seed = Mix(seed, reinterpret_cast<std::uintptr_t>(&counter));
  seed = Mix(seed, reinterpret_cast<std::uintptr_t>(&SeedStackGuard));
  // Zero would leave the seeding to the runtime, which is still correct.
  __stack_chk_guard = reinterpret_cast<void*>(static_cast<std::uintptr_t>(seed));
}

}  // namespace

#endif
