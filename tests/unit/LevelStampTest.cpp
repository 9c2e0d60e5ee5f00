#include <gtest/gtest.h>

#include <functional>

#include "EncodedIni.h"
#include "FakeFiles.h"
#include "FakeHashing.h"
#include "FakeProfile.h"
#include "FakeSystem.h"
#include "plan/PlanStop.h"
#include "settings/EncodedIniReader.h"
#include "steps/LevelStamp.h"

namespace kvr {
namespace {

using testing::Enc;

const char kIni[] = "C:\\WINDOWS\\Kovra.ini";

class LevelStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.put(kIni,
              testing::EncodedIniText(
                  {{"LICENSE", {Enc("VERSION", "7.1"), Enc("SPNO64", "5"), Enc("PTNO", "2")}}}));
    context.productIniPath.assign(kIni);
  }
  // The decoded value, as the next run's level check reads it.
  std::string Decoded(const char* key) {
    char value[1024] = {};
    EncodedIniReader(profile, "LICENSE", key, "", value, sizeof value, kIni);
    return value;
  }
  std::string Raw(const char* key) { return profile.read("LICENSE", key, kIni); }
  // The stamp's part of a run on the plan: the plan's stop there told, then the copy
  // staged and moved.
  // `meanwhile` runs between the staging and the commit, as the files' moves
  // and the registry do in a run.
  Outcome Stamp(const std::function<void()>& meanwhile = nullptr) {
    const Plan plan = MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
    StagedStamp staged;
    FixedText<1024> failedValue;
    Outcome result = plan.stopsAt == PlanStage::kStamp
                         ? TellStop(context, plan, record, {failedFile, failedValue})
                         : Outcome::kSuccess;
    if (result == Outcome::kSuccess)
      result = StageLevelStamp(context, plan, profile, work, staged, failedFile, &hashing);
    if (result == Outcome::kSuccess && meanwhile) meanwhile();
    if (result == Outcome::kSuccess)
      result = CommitLevelStamp(context, plan, profile, staged, work, failedFile, &hashing);
    return result;
  }

  fake::FakeFiles files;
  fake::FakeProfile profile{files};
  fake::FakeProcess process;
  fake::FakeClock clock;
  fake::FakeRecord record;
  fake::FakeHashing hashing;
  FileWork work{files, process, clock, record};
  RunContext context;
  FixedText<260> failedFile;
};

TEST_F(LevelStampTest, WritesTheNumberOfTheModuleTypeOnly) {
  struct {
    const char* name;
    std::int32_t moduleType, spNo, ptNo;
    const char* changedKey;
    const char* keptKey;
    const char* decoded;
  } cases[] = {
      {"service pack", 1, 3, 99, "SPNO64", "PTNO", "3"},
      {"patch", 0, 99, 2, "PTNO", "SPNO64", "2"},
      {"negative patch number", 0, 0, -12, "PTNO", "SPNO64", "-12"},
      {"largest number", 0, 0, 2147483647, "PTNO", "SPNO64", "2147483647"},
      {"lowest number", 1, -2147483647 - 1, 0, "SPNO64", "PTNO", "-2147483648"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SetUp();
    context.moduleType = test.moduleType;
    context.spNo = test.spNo;
    context.ptNo = test.ptNo;
    const std::string kept = Raw(test.keptKey);

    EXPECT_EQ(Stamp(), Outcome::kSuccess);
    EXPECT_EQ(Decoded(test.changedKey), test.decoded);
    EXPECT_EQ(Raw(test.changedKey), testing::EncodeForIni(test.decoded));
    EXPECT_EQ(Raw(test.keptKey), kept);
    EXPECT_EQ(Decoded("VERSION"), "7.1");
  }
}

TEST_F(LevelStampTest, StoresTheEncodedText) {
  context.moduleType = 1;
  context.spNo = 3;
  EXPECT_EQ(Stamp(), Outcome::kSuccess);
  EXPECT_EQ(Raw("SPNO64"), "TPP)");
}

TEST_F(LevelStampTest, AddsAMissingKey) {
  files.put(kIni, testing::EncodedIniText({{"LICENSE", {Enc("VERSION", "7.1")}}}));
  context.ptNo = 4;
  EXPECT_EQ(Stamp(), Outcome::kSuccess);
  EXPECT_EQ(Decoded("PTNO"), "4");
  EXPECT_EQ(Decoded("VERSION"), "7.1");
}

// Whatever stops the rewrite, the install information stays byte for byte as
// it was, nothing is left beside it, and the step fails naming the file: a
// level that is not recorded is not a success.
TEST_F(LevelStampTest, UnwritableFileFailsNamingItAndKeepsTheOldLevel) {
  const struct {
    const char* name;
    void (*fault)(fake::FakeFiles&);
  } cases[] = {
      {"read-only", [](fake::FakeFiles& f) { f.setAttributes(kIni, kAttributeReadOnly); }},
      {"locked by another program", [](fake::FakeFiles& f) { f.holdOpen(kIni); }},
      {"held open by another program, which shares it",
       [](fake::FakeFiles& f) {
         f.holdOpen(kIni, {{"C:\\Tools\\editor.exe", 4711, ""}});
       }},
      {"disk full", [](fake::FakeFiles& f) { f.failWritesAfter(10); }},
      {"move refused", [](fake::FakeFiles& f) { f.refuseMovesTo(kIni, 1000); }},
      {"folder unwritable",
       [](fake::FakeFiles& f) { f.failAttributes(kIni, error::kAccessDenied); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    files = fake::FakeFiles();
    SetUp();
    const std::string before = files.at(kIni).bytes;
    test.fault(files);
    context.ptNo = 3;
    failedFile.clear();
    EXPECT_EQ(Stamp(), Outcome::kFileNotWritten);
    EXPECT_EQ(failedFile, kIni);
    files.release(kIni);
    EXPECT_EQ(files.at(kIni).bytes, before);
    EXPECT_EQ(Decoded("PTNO"), "2");
    EXPECT_EQ(files.list(), std::vector<std::string>{kIni});
    EXPECT_EQ(files.openHandles(), 0);
  }
}

// Another program that reads the install information for a moment without
// sharing its deletion (a scanner, a backup agent) refuses a move over it for
// that moment: the proof waits as long as the stamp's move would (3 s), so
// only a hold that outlasts that stops the stamp, before the copy is made,
// with the holder named.
TEST_F(LevelStampTest, AHoldAgainstTheMoveStopsTheStampOnlyWhenItOutlastsTheMovesWait) {
  const struct {
    const char* name;
    int releasedAfterSleeps;  // 0: never
    Outcome outcome;
  } cases[] = {
      {"read for a moment", 1, Outcome::kSuccess},
      {"read for just under 3 s", 29, Outcome::kSuccess},
      {"held for good", 0, Outcome::kFileNotWritten},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    files = fake::FakeFiles();
    SetUp();
    clock = fake::FakeClock();
    record = fake::FakeRecord();
    files.holdOpen(kIni, {{"C:\\Tools\\reader.exe", 99, ""}}, fake::kShareRead);
    clock.afterSleep = [&] {
      if (static_cast<int>(clock.sleeps.size()) == test.releasedAfterSleeps) files.release(kIni);
    };
    context.ptNo = 3;
    failedFile.clear();
    EXPECT_EQ(Stamp(), test.outcome) << record.all();
    files.release(kIni);
    EXPECT_EQ(Decoded("PTNO"), test.outcome == Outcome::kSuccess ? "3" : "2");
    EXPECT_EQ(files.list(), std::vector<std::string>{kIni});
    if (test.outcome == Outcome::kSuccess) continue;
    EXPECT_EQ(clock.totalSleptMs(), 2900u);
    EXPECT_EQ(failedFile, kIni);
    EXPECT_NE(record.all().find("level stamp PTNO=3 in \"C:\\WINDOWS\\Kovra.ini\": not written, "
                                "it is in use; held by \"C:\\Tools\\reader.exe\" (process 99); "
                                "sharing violation (32)"),
              std::string::npos)
        << record.all();
  }
}

// Another copy of the tool loading its settings reads sharing the file's
// deletion: it never holds up the proof.
TEST_F(LevelStampTest, ACopyOfTheToolReadingItsSettingsDoesNotHoldUpTheProof) {
  context.ptNo = 3;
  const Result<std::unique_ptr<ReadableFile>> reader = files.openReadShared(kIni);
  ASSERT_TRUE(reader);
  const Plan plan = MakePlan(context, {files, process}, PlanLook::kBeforeChanges);
  StagedStamp staged;
  EXPECT_EQ(StageLevelStamp(context, plan, profile, work, staged, failedFile, &hashing),
            Outcome::kSuccess)
      << record.all();
  EXPECT_TRUE(clock.sleeps.empty());
}

// The stamp reaches the disk whole: the rewritten copy is flushed before it
// is moved over the original, and the original is never written in place.
TEST_F(LevelStampTest, TheFileIsRewrittenBesideAndMovedOverWhenOnDisk) {
  context.ptNo = 3;
  EXPECT_EQ(Stamp(), Outcome::kSuccess);
  EXPECT_EQ(Decoded("PTNO"), "3");
  EXPECT_EQ(files.list(), std::vector<std::string>{kIni});
  const fake::FakeFiles disk = files.afterPowerCut();
  EXPECT_EQ(disk.at(kIni).bytes, files.at(kIni).bytes);
  for (const std::string& line : profile.log()) {
    if (line.rfind("write", 0) == 0) {
      EXPECT_EQ(line.find("Kovra.ini"), std::string::npos) << line;
    }
  }
}

// The install information written between the copy and its move (the
// product or another program raised a key meanwhile): the copy is made again
// from it, so the stamp never writes back an older file.
TEST_F(LevelStampTest, AChangeMadeWhileTheCopyWaitedIsKept) {
  context.ptNo = 3;
  EXPECT_EQ(Stamp([&] {
              ASSERT_TRUE(
                  profile.write("LICENSE", "VERSION", testing::EncodeForIni("7.2").c_str(), kIni));
            }),
            Outcome::kSuccess);
  EXPECT_EQ(Decoded("PTNO"), "3");
  EXPECT_EQ(Decoded("VERSION"), "7.2");
  EXPECT_NE(record.all().find("changed since its copy was made"), std::string::npos);
  EXPECT_EQ(files.list(), std::vector<std::string>{kIni});
}

// The staged copy is moved only while it is the file written, with the bytes
// written: one whose name another file took, or whose bytes changed, is not
// moved, and the install information keeps its level.
TEST_F(LevelStampTest, TheCopyIsMovedOnlyWhenItIsStillTheCopyWritten) {
  const auto copyPath = [&] {
    for (const std::string& path : files.list())
      if (path != kIni) return path;
    return std::string();
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> meddle;
  } cases[] = {
      {"its bytes changed",
       [&](const std::string& copy) { files.put(copy, "[LICENSE]\r\nPTNO=TPP)\r\n"); }},
      {"a second name taken for it",
       [&](const std::string& copy) { files.putHardLink("C:\\Other\\copy.ini", copy); }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    files = fake::FakeFiles();
    SetUp();
    const std::string before = files.at(kIni).bytes;
    context.ptNo = 3;
    EXPECT_EQ(Stamp([&] { test.meddle(copyPath()); }), Outcome::kFileNotWritten);
    EXPECT_EQ(files.at(kIni).bytes, before);
  }
}

}  // namespace
}  // namespace kvr
