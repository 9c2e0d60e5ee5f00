// A destination that another program holds and does not let go of: named in
// the record and refused before any change; or, with a patch that allows it,
// replaced when the PC next starts, the level stamp last in the same
// schedule, the run ending with exit code 3010.
#include <gtest/gtest.h>

#include <string>

#include "Run.h"
#include "FakePlatform.h"
#include "OutcomeReport.h"
#include "TypicalPc.h"

namespace kvr {
namespace {

using testing::Enc;
using testing::InstalledValue;
using testing::kTypicalInstallInfo;
using testing::kTypicalKey;
using testing::TypicalPc;

constexpr char kA[] = "C:\\K\\bin\\a.dll";
constexpr char kB[] = "C:\\K\\bin\\b.dat";
constexpr char kC[] = "C:\\K\\c.cfg";
const FileHolder kAgent{"C:\\Agent\\agent.exe", 4242, "KovraAgent"};

// Three files, the second held by a background agent, and one value.
TypicalPc HeldPc(bool allowRestart) {
  TypicalPc pc;
  pc.files = {{false, "a.dll", "bin\\a.dll", "new a", "old a"},
              {true, "b.dat", "bin\\b.dat", "new b", "old b"},
              {false, "c.cfg", "c.cfg", "new c", "old c"}};
  pc.values = {{"Path", "C:\\K\\k.exe"}};
  if (allowRestart) pc.moreDescription = {Enc("RESTART_REPLACE", "1")};
  return pc;
}

class RestartReplaceTest : public ::testing::Test {
 protected:
  void Install(bool allowRestart) {
    HeldPc(allowRestart).Install(pc);
    pc.files.holdOpen(kB, {kAgent});
  }
  int RunAgain(const char* commandLine = "/Silent") {
    pc.process.existingMutexes.clear();
    return kvr::Run(commandLine, pc.platform);
  }
  std::string Bytes(const char* path) { return pc.files.at(path).bytes; }
  // The scheduled moves' destinations, in order.
  std::vector<std::string> ScheduledDestinations() {
    std::vector<std::string> destinations;
    const std::vector<RestartMove> moves = pc.files.movesAtRestart().value();
    for (const RestartMove& move : moves) {
      EXPECT_NE(move.from.find("~kvr"), std::string::npos) << move.from;
      EXPECT_TRUE(pc.files.exists(move.from)) << move.from;
      destinations.push_back(move.to);
    }
    return destinations;
  }

  fake::FakePlatform pc;
};

TEST_F(RestartReplaceTest, WithoutTheSettingAHeldFileIsRefusedAndItsHolderNamed) {
  Install(false);
  EXPECT_EQ(RunAgain(), 2);
  EXPECT_EQ(Bytes(kA), "old a");
  EXPECT_EQ(Bytes(kB), "old b");
  EXPECT_EQ(Bytes(kC), "old c");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  EXPECT_TRUE(ScheduledDestinations().empty());
  const std::string record = pc.record.all();
  EXPECT_NE(record.find("it is in use; held by \"C:\\Agent\\agent.exe\" (process 4242, service "
                        "\"KovraAgent\")"),
            std::string::npos)
      << record;

  // A holder the system cannot name is said to be unknown.
  pc.files.release(kB);
  pc.files.holdOpen(kB);
  EXPECT_EQ(RunAgain(), 2);
  EXPECT_NE(pc.record.all().find("holder unknown"), std::string::npos);
}

TEST_F(RestartReplaceTest, WithTheSettingTheRestartCompletesThePatch) {
  Install(true);
  EXPECT_EQ(RunAgain(""), 3010);
  // The free files are replaced now, the held one and the stamp scheduled in
  // that order, the value quoted.
  EXPECT_EQ(Bytes(kA), "new a");
  EXPECT_EQ(Bytes(kB), "old b");
  EXPECT_EQ(Bytes(kC), "new c");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  EXPECT_EQ(ScheduledDestinations(), (std::vector<std::string>{kB, kTypicalInstallInfo}));
  EXPECT_EQ(pc.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"), "\"C:\\K\\k.exe\"");
  ASSERT_FALSE(pc.messages.shown.empty());
  const auto& box = pc.messages.shown.back();
  EXPECT_EQ(box.style, style::kInformationBox);
  EXPECT_NE(box.text.find("restarts"), std::string::npos) << box.text;
  EXPECT_NE(pc.record.all().find("held by \"C:\\Agent\\agent.exe\""), std::string::npos);

  // Before the restart every run finds the schedule, changes nothing and
  // schedules nothing twice.
  const std::vector<std::string> scheduled = ScheduledDestinations();
  pc.files.release(kB);
  EXPECT_EQ(RunAgain(), 3010);
  EXPECT_EQ(ScheduledDestinations(), scheduled);
  EXPECT_EQ(Bytes(kB), "old b");

  // The restart makes the moves; the patch is then applied.
  pc.files.restart();
  EXPECT_EQ(Bytes(kA), "new a");
  EXPECT_EQ(Bytes(kB), "new b");
  EXPECT_EQ(Bytes(kC), "new c");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "3");
  EXPECT_EQ(InstalledValue(pc, "DIR"), "C:\\K");
  for (const std::string& path : pc.files.list())
    EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
  EXPECT_EQ(RunAgain(), 12);
}

TEST_F(RestartReplaceTest, ARefusedScheduleEndsAsAFileThatCouldNotBeWritten) {
  Install(true);
  pc.files.failRestartMoves(error::kAccessDenied);
  EXPECT_EQ(RunAgain(), 2);
  EXPECT_EQ(Bytes(kA), "new a");
  EXPECT_EQ(Bytes(kB), "old b");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  for (const std::string& path : pc.files.list())
    EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
}

// The setting is 0 or 1; anything else is refused, never guessed.
TEST(RestartReplaceSettingTest, OnlyZeroOrOneIsASetting) {
  const struct {
    const char* value;
    int exitCode;
  } kCases[] = {{"0", 2}, {"", 2}, {"1", 3010}, {"2", 5}, {"yes", 5}, {"-1", 5}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.value);
    fake::FakePlatform pc;
    TypicalPc typical = HeldPc(false);
    typical.moreDescription = {Enc("RESTART_REPLACE", test.value)};
    typical.Install(pc);
    pc.files.holdOpen(kB);
    EXPECT_EQ(kvr::Run("/Silent", pc.platform), test.exitCode);
  }
}

// A power cut at any moment, then the restart: every file old or new, and
// the level recorded only with every file new; the run after it finishes.
TEST(RestartReplacePowerCutTest, EveryCutThenTheRestartLeavesOldOrNew) {
  const TypicalPc typical = HeldPc(true);
  int changes = 0;
  {
    fake::FakePlatform reference;
    typical.Install(reference);
    reference.files.holdOpen(kB);
    const int before = reference.files.changes();
    ASSERT_EQ(kvr::Run("/Silent", reference.platform), 3010);
    changes = reference.files.changes() - before;
  }
  ASSERT_GT(changes, 10);
  int stampLanded = 0;
  for (int cut = 0; cut <= changes; ++cut) {
    SCOPED_TRACE("power cut after change " + std::to_string(cut));
    fake::FakePlatform pc;
    typical.Install(pc);
    pc.files.holdOpen(kB);
    fake::FakePlatform after;
    ASSERT_TRUE(fake::CutPowerDuring(
        pc, cut, [&] { kvr::Run("/Silent", pc.platform); }, after));
    after.files.restart();
    bool allNew = true;
    for (const testing::TypicalFile& file : typical.files) {
      const std::string bytes = after.files.at(TypicalPc::Destination(file)).bytes;
      EXPECT_TRUE(bytes == file.oldBytes || bytes == file.newBytes) << file.destination;
      allNew = allNew && bytes == file.newBytes;
    }
    const std::string level = InstalledValue(after, "PTNO");
    ASSERT_TRUE(level == "2" || level == "3") << level;
    if (level == "3") {
      ++stampLanded;
      EXPECT_TRUE(allNew) << "the stamp landed without every file";
    }
    EXPECT_EQ(InstalledValue(after, "DIR"), "C:\\K");

    EXPECT_EQ(kvr::Run("/Silent", after.platform), level == "3" ? 12 : 0);
    EXPECT_EQ(InstalledValue(after, "PTNO"), "3");
    for (const testing::TypicalFile& file : typical.files)
      EXPECT_EQ(after.files.at(TypicalPc::Destination(file)).bytes, file.newBytes);
  }
  // Only the cuts after the stamp was scheduled bring it in at the restart.
  EXPECT_GT(stampLanded, 0);
  EXPECT_LT(stampLanded, changes);
}

}  // namespace
}  // namespace kvr
