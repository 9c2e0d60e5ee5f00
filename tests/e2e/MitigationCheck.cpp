// The start-up defences, applied in a process of their own (they change how
// the whole process loads DLLs): what this Windows offers is printed, and a
// DLL planted beside the program, which Windows loads by name before, is not
// loaded after, while a system DLL still is.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <iostream>

#include "platform/Win32Mitigations.h"

extern "C" void* __stack_chk_guard;  // the stack protector's canary

namespace kvr::win32 {
namespace {

constexpr char kPlanted[] = "kvr_planted.dll";

// Loads `name` the way Windows loads a DLL on a program's behalf (by name,
// default search), then unloads it again; true when it was found.
bool LoadsByName(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (!module) return false;
  FreeLibrary(module);
  return true;
}

TEST(MitigationCheck, PlantedDllIsNoLongerFoundBesideTheProgram) {
  ASSERT_EQ(GetModuleHandleA(kPlanted), nullptr);
  ASSERT_TRUE(LoadsByName(kPlanted)) << "the planted DLL must be found before";
  ASSERT_EQ(GetModuleHandleA(kPlanted), nullptr) << "and unloaded again";

  const Mitigations applied = ApplyMitigations();
  std::cout << "dll search: " << MitigationStateName(applied.dllSearch.state) << " (error "
            << applied.dllSearch.error << ")\n"
            << "redirection trust: " << MitigationStateName(applied.redirectionTrust.state)
            << " (error " << applied.redirectionTrust.error << ")\n";
  ::testing::Test::RecordProperty("dll_search", MitigationStateName(applied.dllSearch.state));
  ::testing::Test::RecordProperty("redirection_trust",
                                  MitigationStateName(applied.redirectionTrust.state));

  // Every Windows this tool supports has the call (and Wine implements it).
  ASSERT_EQ(applied.dllSearch.state, MitigationState::kApplied);
  EXPECT_FALSE(LoadsByName(kPlanted));
  EXPECT_TRUE(LoadsByName("version.dll"));
  // Turning the defences on twice is harmless: the tool never fails to start.
  EXPECT_EQ(ApplyMitigations().dllSearch.state, MitigationState::kApplied);
}

// The canary as it was after the seeding constructor and before those of
// default priority, the runtime's own seeding among them.
std::uintptr_t canaryBeforeRuntime = 0;
__attribute__((constructor(102), no_stack_protector)) void NoteCanaryBeforeRuntime() {
  canaryBeforeRuntime = reinterpret_cast<std::uintptr_t>(__stack_chk_guard);
}

// The canary is seeded before the runtime's own seeding, which would load the
// cryptographic provider's DLL before any DLL search is restricted, and the
// runtime leaves it alone.
TEST(MitigationCheck, StackCanaryIsSeededBeforeTheRuntimeWouldLoadADll) {
  EXPECT_NE(canaryBeforeRuntime, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(__stack_chk_guard), canaryBeforeRuntime);
}

}  // namespace
}  // namespace kvr::win32
