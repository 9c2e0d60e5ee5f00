// A destination that another program holds and does not let go of: named in
// the record and refused before any change; or, with a patch that allows it,
// replaced when the PC next starts, the run ending with exit code 3010. The
// level is never scheduled: the run after the restart replaces every file and
// records it, whatever happened to the scheduled files meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "FakePlatform.h"
#include "OutcomeReport.h"
#include "Run.h"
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

TEST_F(RestartReplaceTest, WithTheSettingTheRestartAndTheNextRunCompleteThePatch) {
  Install(true);
  EXPECT_EQ(RunAgain(""), 3010);
  // The free files are replaced now, the held one scheduled, the value
  // quoted; the level waits for a run that sees every file in place.
  EXPECT_EQ(Bytes(kA), "new a");
  EXPECT_EQ(Bytes(kB), "old b");
  EXPECT_EQ(Bytes(kC), "new c");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  EXPECT_EQ(ScheduledDestinations(), (std::vector<std::string>{kB}));
  EXPECT_EQ(pc.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"), "\"C:\\K\\k.exe\"");
  ASSERT_FALSE(pc.messages.shown.empty());
  const auto& box = pc.messages.shown.back();
  EXPECT_EQ(box.style, style::kInformationBox);
  EXPECT_NE(box.text.find("restarts"), std::string::npos) << box.text;
  EXPECT_NE(pc.record.all().find("held by \"C:\\Agent\\agent.exe\""), std::string::npos);
  EXPECT_NE(pc.record.all().find("PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written now"),
            std::string::npos);

  // Before the restart every run of this patch finds its own schedule,
  // changes nothing and schedules nothing twice.
  const std::vector<std::string> scheduled = ScheduledDestinations();
  pc.files.release(kB);
  EXPECT_EQ(RunAgain(), 3010);
  EXPECT_EQ(ScheduledDestinations(), scheduled);
  EXPECT_EQ(Bytes(kB), "old b");

  // The restart makes the move; the next run records the level, even with
  // the agent holding the file again from the start (as a service does): it
  // holds the patch's bytes, so it is left as it is and nothing is
  // scheduled again.
  pc.files.restart();
  EXPECT_EQ(Bytes(kB), "new b");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  pc.files.holdOpen(kB, {kAgent}, fake::kShareRead);
  EXPECT_EQ(RunAgain(), 0);
  EXPECT_TRUE(ScheduledDestinations().empty());
  EXPECT_NE(pc.record.all().find("b.dat\" (mode 1, shifted): left as it is, it holds the patch's "
                                 "bytes already"),
            std::string::npos)
      << pc.record.all();
  EXPECT_EQ(Bytes(kA), "new a");
  EXPECT_EQ(Bytes(kB), "new b");
  EXPECT_EQ(Bytes(kC), "new c");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "3");
  EXPECT_EQ(InstalledValue(pc, "DIR"), "C:\\K");
  for (const std::string& path : pc.files.list())
    EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
  EXPECT_EQ(RunAgain(), 12);
}

// Whatever happens to a scheduled file before the restart (a cleaner deletes
// it, a program changes it, a link takes its name, the system fails its move),
// the level never lands over other bytes: the run after the restart ends with
// every file new and the new level, or with the old level and why.
TEST(RestartReplaceMeddleTest, AScheduledFileMeddledWithNeverGivesTheLevelOverOtherBytes) {
  const struct {
    const char* name;
    void (*meddle)(fake::FakeFiles& files, const std::string& staged);
    int exitCode;
  } kCases[] = {
      {"deleted", [](fake::FakeFiles& f, const std::string& s) { f.remove(s.c_str()); }, 0},
      {"its bytes changed", [](fake::FakeFiles& f, const std::string& s) { f.put(s, "foreign"); },
       0},
      {"a second name of a file outside the product",
       [](fake::FakeFiles& f, const std::string& s) {
         f.remove(s.c_str());
         f.put("C:\\Outside\\x.dat", "outside");
         f.putHardLink(s, "C:\\Outside\\x.dat");
       },
       0},
      {"a link", [](fake::FakeFiles& f, const std::string& s) { f.putLink(s); }, 2},
      {"its move failed at the restart",
       [](fake::FakeFiles& f, const std::string&) { f.failMoveAtRestart(kB); }, 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    fake::FakePlatform pc;
    HeldPc(true).Install(pc);
    pc.files.holdOpen(kB, {kAgent});
    ASSERT_EQ(kvr::Run("/Silent", pc.platform), 3010);
    const std::vector<RestartMove> moves = pc.files.movesAtRestart().value();
    ASSERT_EQ(moves.size(), 1u);
    test.meddle(pc.files, moves[0].from);
    pc.files.restart();
    pc.process.existingMutexes.clear();
    EXPECT_EQ(kvr::Run("/Silent", pc.platform), test.exitCode);
    const std::string level = InstalledValue(pc, "PTNO");
    if (test.exitCode == 0) {
      EXPECT_EQ(level, "3");
      EXPECT_EQ(pc.files.at(kA).bytes, "new a");
      EXPECT_EQ(pc.files.at(kB).bytes, "new b");
      EXPECT_EQ(pc.files.at(kC).bytes, "new c");
    } else {
      EXPECT_EQ(level, "2");
      EXPECT_NE(pc.record.all().find("C:\\K\\bin\\b.dat"), std::string::npos);
    }
    if (pc.files.exists("C:\\Outside\\x.dat")) {
      EXPECT_EQ(pc.files.at("C:\\Outside\\x.dat").bytes, "outside");
    }
  }
}

// A restart pending for another patch (or an earlier build of this one):
// nothing changes, and the run says to restart first, never "applied". One
// whose staged file is gone does nothing at the restart and stops nothing.
TEST_F(RestartReplaceTest, ARestartPendingForAnotherPatchStopsThisOneWithItsOwnCode) {
  Install(true);
  ASSERT_EQ(RunAgain(), 3010);
  const RestartMove pending = pc.files.movesAtRestart().value().at(0);
  pc.files.release(kB);

  // This patch's file staged with other bytes: an earlier patch's.
  pc.files.put(pending.from, "an earlier patch's b");
  pc.messages.shown.clear();
  const std::size_t told = pc.record.all().size();
  EXPECT_EQ(RunAgain(""), 350);
  EXPECT_EQ(Bytes(kB), "old b");
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");
  ASSERT_EQ(pc.messages.shown.size(), 2u);  // the confirmation, then the refusal
  EXPECT_EQ(pc.messages.shown.back().style, style::kErrorBox);
  EXPECT_NE(pc.messages.shown.back().text.find("restart the PC, then run this program again"),
            std::string::npos)
      << pc.messages.shown.back().text;
  const std::string record = pc.record.all().substr(told);
  EXPECT_NE(record.find("completes an earlier patch"), std::string::npos) << record;
  EXPECT_EQ(record.find("applied;"), std::string::npos) << record;

  // A file of another patch, in another folder of the product.
  pc.files.restart();
  pc.files.put("C:\\K\\doc\\~kvr0ABCD0.tmp", "another patch's manual");
  ASSERT_TRUE(pc.files.replaceAtRestart("C:\\K\\doc\\~kvr0ABCD0.tmp", "C:\\K\\doc\\manual.txt"));
  EXPECT_EQ(RunAgain(), 350);
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "2");

  // Its staged file gone: the move does nothing, and the patch applies.
  pc.files.remove("C:\\K\\doc\\~kvr0ABCD0.tmp");
  EXPECT_EQ(RunAgain(), 0);
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "3");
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

// A power cut at any moment, then the restart: every file old or new, the
// level never recorded by the restart, and the run after it finishes.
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
  for (int cut = 0; cut <= changes; ++cut) {
    SCOPED_TRACE("power cut after change " + std::to_string(cut));
    fake::FakePlatform pc;
    typical.Install(pc);
    pc.files.holdOpen(kB);
    fake::FakePlatform after;
    ASSERT_TRUE(fake::CutPowerDuring(
        pc, cut, [&] { kvr::Run("/Silent", pc.platform); }, after));
    after.files.restart();
    for (const testing::TypicalFile& file : typical.files) {
      const std::string bytes = after.files.at(TypicalPc::Destination(file)).bytes;
      EXPECT_TRUE(bytes == file.oldBytes || bytes == file.newBytes) << file.destination;
    }
    EXPECT_EQ(InstalledValue(after, "PTNO"), "2");
    EXPECT_EQ(InstalledValue(after, "DIR"), "C:\\K");

    EXPECT_EQ(kvr::Run("/Silent", after.platform), 0);
    EXPECT_EQ(InstalledValue(after, "PTNO"), "3");
    for (const testing::TypicalFile& file : typical.files)
      EXPECT_EQ(after.files.at(TypicalPc::Destination(file)).bytes, file.newBytes);
    for (const std::string& path : after.files.list())
      EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace kvr
