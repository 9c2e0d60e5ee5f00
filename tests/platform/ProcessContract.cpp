// What the tool relies on from process facts, the string table, the named
// mutex and file existence, checked on the fake and on Windows alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "World.h"

namespace kvr::contract {
namespace {

// Each test gets a new world; pc is bound after world because it is declared after it.
class ProcessContract : public ::testing::Test {
 protected:
  std::unique_ptr<World> world = MakeWorld();
  Platform& pc = world->platform();
};

TEST_F(ProcessContract, ModuleFileNameIsTheFullPathOfTheExecutable) {
  KVR_REQUIRE(world, kWindowsPaths);
  const auto path = pc.process.moduleFileName();
  ASSERT_TRUE(path.has_value());
  // 259 is MAX_PATH less its terminating null; substr(1, 2) checks for a drive letter followed by
  // ":\".
  EXPECT_LE(path->size(), 259u);
  EXPECT_EQ(path->substr(1, 2), ":\\");
  EXPECT_EQ(path->substr(path->size() - 4), ".exe");
}

TEST_F(ProcessContract, WindowsDirectoryHasNoTrailingBackslash) {
  const std::string dir = pc.process.windowsDirectory();
  // At least three characters, so back() is safe; the folder must also exist.
  ASSERT_GE(dir.size(), 3u);
  EXPECT_NE(dir.back(), '\\');
  EXPECT_TRUE(pc.files.attributes(dir.c_str()).has_value());
}

TEST_F(ProcessContract, EnglishUserInterfaceUsesSingleByteCharacters) {
  // 1033 is English (US). With a single-byte code page, byte 0x83 is a whole character, so the
  // two-byte string gives 1 and the empty string gives 0.
  EXPECT_EQ(pc.process.userUiLanguage(), 1033);
  EXPECT_EQ(pc.process.charLength("\x83\x74"), 1u);
  EXPECT_EQ(pc.process.charLength("a"), 1u);
  EXPECT_EQ(pc.process.charLength(""), 0u);
}

// Run for English (US) users, and under Wine also for Japanese ones
// (win32.contract.japanese).
TEST_F(ProcessContract, AnsiTextConvertsToUtf8) {
  EXPECT_EQ(pc.process.utf8Of(""), "");
  EXPECT_EQ(pc.process.utf8Of("SET\\x86\\a b.dll"), "SET\\x86\\a b.dll");
  KVR_REQUIRE(world, kAnsiCodePage);
  // A wrong locale must fail, not test English twice.
  const char* locale = std::getenv("LC_ALL");
  // rfind(prefix, 0) == 0 is a prefix test, so any ja_JP locale on a real machine must report
  // Japanese (1041).
  if (world->real() && locale && std::string(locale).rfind("ja_JP", 0) == 0) {
    ASSERT_EQ(pc.process.userUiLanguage(), 1041);
  }
  if (pc.process.userUiLanguage() == 1041) {  // code page 932
    EXPECT_EQ(pc.process.utf8Of("\x83\x47\x83\x93\x83\x57\x83\x93.dll"), "エンジン.dll");
    EXPECT_EQ(pc.process.utf8Of("a\x83"), std::nullopt);  // a lead byte without its trail byte
  } else {                                                // code page 1252
    ASSERT_EQ(pc.process.userUiLanguage(), 1033);
    EXPECT_EQ(pc.process.utf8Of("caf\xe9"), "caf\xc3\xa9");
  }
}

TEST_F(ProcessContract, StringTableTextsAreCutToTheCapacity) {
  KVR_REQUIRE(world, kStringTable);
  // Capacity 10 keeps nine characters plus the terminating null, so "Parameter" is what remains;
  // an unknown id such as 999 gives an empty text.
  EXPECT_EQ(pc.messages.loadString(14, 1020), "Parameter is invalid.");
  EXPECT_EQ(pc.messages.loadString(14, 10), "Parameter");
  EXPECT_EQ(pc.messages.loadString(10, 1020),
            "%s has been successfully applied. Please start \n%s.");
  EXPECT_EQ(pc.messages.loadString(999, 1020), "");
}

TEST_F(ProcessContract, ASecondTakeOfTheNamedMutexFindsItAlreadyThere) {
  KVR_REQUIRE(world, kNamedMutex);
  // substr(3) drops the drive prefix of the fresh folder, so each run gets its own name, and
  // backslashes become underscores because Windows kernel object names reserve the backslash for
  // namespaces.
  const std::string name = "KVR_CONTRACT_" + world->freshFolder().substr(3);
  std::string unique = name;
  for (char& c : unique)
    if (c == '\\') c = '_';
  EXPECT_EQ(*pc.process.takeNamedMutex(unique.c_str()), MutexState::kCreated);
  EXPECT_EQ(*pc.process.takeNamedMutex(unique.c_str()), MutexState::kAlreadyExists);
}

TEST_F(ProcessContract, FileExistenceByAttributes) {
  const std::string folder = world->freshFolder();
  const std::string file = folder + "\\kvrIni.ini";
  // No attributes before the file is written, nor for a path through a missing folder.
  EXPECT_FALSE(pc.files.attributes(file.c_str()).has_value());
  world->putFile(file, "[INSTALL]\r\n");
  EXPECT_TRUE(pc.files.attributes(file.c_str()).has_value());
  EXPECT_FALSE(pc.files.attributes((folder + "\\missing\\x.ini").c_str()).has_value());
}

TEST_F(ProcessContract, SleepReturns) {
  // Only checks that the call comes back; the fake clock never waits.
  pc.clock.sleepMs(1);
}

}  // namespace
}  // namespace kvr::contract
