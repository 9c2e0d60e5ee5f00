// A patch built to be taken back keeps what it replaces before its first
// change, and /Revert puts the PC back exactly as it was: every file's bytes,
// times and attributes, the files the patch made gone, the values' types and
// data, the install information's text. Refused, with nothing changed, where
// it cannot be done whole; and a power cut or kill at any change of either
// way leaves each file old or new, the level only with every file, and a
// whole kept copy whenever the patch's level is on disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "FakePlatform.h"
#include "Run.h"
#include "TypicalPc.h"
#include "settings/RunContext.h"
#include "steps/KeptCopy.h"

namespace kvr {
namespace {

using testing::Enc;
using testing::InstalledValue;
using testing::kTypicalInstallInfo;
using testing::kTypicalKey;
using testing::TypicalPc;

const FileTimes kOldTimes{131000000000000000ull, 131000000100000000ull, 131000000200000000ull};

// Three files (one shifted, one the patch makes) and two values, revertible.
TypicalPc RevertiblePc() {
  TypicalPc pc;
  pc.files = {{false, "a.dll", "bin\\a.dll", "new a", "old a", {}, kOldTimes},
              {true, "b.dat", "bin\\b.dat", std::string("new b\0\xFF", 7), "old b", {}, kOldTimes},
              {false, "c.cfg", "c.cfg", "new c", ""}};
  pc.values = {{"Path", "C:\\K\\k.exe"}, {"Help", "C:\\K\\help"}};
  pc.moreInstallInfo = {Enc("SERIAL", "K-1234")};
  pc.moreDescription = {Enc("REVERTIBLE", "1")};
  return pc;
}

// What /Revert must give back: every name under C:\K with its bytes, times
// and attributes, the values, the install information's bytes.
struct Snapshot {
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> values;
  std::string installInfo;
  bool operator==(const Snapshot& other) const {
    return files == other.files && values == other.values && installInfo == other.installInfo;
  }
};

Snapshot Take(fake::FakePlatform& pc) {
  Snapshot shot;
  for (const std::string& path : pc.files.list()) {
    if (path.rfind("C:\\K\\", 0) != 0) continue;
    const fake::FakeFile& file = pc.files.at(path);
    shot.files[path] = file.bytes + "|" + std::to_string(file.times.creation) + "," +
                       std::to_string(file.times.lastAccess) + "," +
                       std::to_string(file.times.lastWrite) + "|" + std::to_string(file.attributes);
  }
  for (const char* name : {"Path", "Help"}) {
    const std::optional<RegistryValue> value =
        pc.registry.value(RootKey::kLocalMachine, kTypicalKey, name);
    shot.values[name] = value ? std::to_string(value->type) + ":" +
                                    std::string(value->data.begin(), value->data.end())
                              : "none";
  }
  shot.installInfo = pc.files.readAll(kTypicalInstallInfo).value_or("none");
  return shot;
}

int RunOn(fake::FakePlatform& pc, const char* commandLine) {
  pc.process.existingMutexes.clear();
  return kvr::Run(commandLine, pc.platform);
}

// The kept folder of the typical patch (level 3) on `pc`.
std::string KeptFolder(fake::FakePlatform& pc) {
  RunContext context;
  context.productIniPath.assign(kTypicalInstallInfo);
  context.ptNo = 3;
  return KeptFolderOf(context, pc.process);
}

bool NothingLeftBehind(fake::FakePlatform& pc) {
  for (const std::string& path : pc.files.list())
    if (path.find("~kvr") != std::string::npos) return false;
  return pc.files.openHandles() == 0;
}

class RevertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RevertiblePc().Install(pc);
    before = Take(pc);
  }
  fake::FakePlatform pc;
  Snapshot before;
};

TEST_F(RevertTest, TakenBackThePcIsAsItWasAndThePatchAppliesAgain) {
  ASSERT_EQ(RunOn(pc, "/Silent"), 0);
  const Snapshot applied = Take(pc);
  ASSERT_EQ(InstalledValue(pc, "PTNO"), "3");
  const std::string kept = KeptFolder(pc);
  EXPECT_TRUE(pc.files.isPrivateFolder(kept));
  EXPECT_TRUE(pc.files.isPrivateFolder(pc.process.windowsDir + "\\kvrPatch"));
  // The old files kept by a second name: not a byte copied.
  for (const std::string& line : pc.files.log()) EXPECT_NE(line.rfind("copy ", 0), 0u) << line;
  EXPECT_EQ(pc.files.at(kept + "\\f1").bytes, "old a");

  ASSERT_EQ(RunOn(pc, "/Revert /Silent"), 0);
  EXPECT_EQ(Take(pc), before);
  EXPECT_FALSE(pc.files.folderExists(kept));
  EXPECT_TRUE(NothingLeftBehind(pc));
  const std::string record = pc.record.all();
  EXPECT_NE(record.find("exit code 0"), std::string::npos);

  // Taken back twice: the level is no longer the patch's.
  EXPECT_EQ(RunOn(pc, "/Revert /Silent"), 14);
  EXPECT_EQ(Take(pc), before);

  ASSERT_EQ(RunOn(pc, "/Silent"), 0);
  EXPECT_EQ(Take(pc).files, applied.files);
  EXPECT_EQ(Take(pc).values, applied.values);
  EXPECT_EQ(InstalledValue(pc, "PTNO"), "3");
}

TEST_F(RevertTest, WhereTheVolumeHasNoSecondNamesTheOldFilesAreCopied) {
  pc.files.refuseLinks(error::kNotSupported);
  ASSERT_EQ(RunOn(pc, "/Silent"), 0);
  const std::string kept = KeptFolder(pc);
  EXPECT_EQ(pc.files.at(kept + "\\f2").bytes, "old b");
  ASSERT_EQ(RunOn(pc, "/Revert /Silent"), 0);
  EXPECT_EQ(Take(pc), before);
  EXPECT_FALSE(pc.files.folderExists(kept));
}

// The old files' digests are taken inside the wait; one written after that
// is kept as it is when kept, never under its earlier digest (which would
// make the way back refuse a whole kept copy).
TEST_F(RevertTest, AFileWrittenAfterItsDigestWasTakenIsKeptAsItIsThen) {
  bool written = false;
  pc.files.onChange([&] {
    if (written || pc.files.log().back().rfind("makePrivateFolder", 0) != 0) return;
    written = true;
    pc.files.put("C:\\K\\bin\\a.dll", "written late");
  });
  ASSERT_EQ(RunOn(pc, "/Silent"), 0);
  pc.files.onChange(nullptr);
  ASSERT_TRUE(written);
  ASSERT_EQ(RunOn(pc, "/Revert /Silent"), 0);
  EXPECT_EQ(pc.files.at("C:\\K\\bin\\a.dll").bytes, "written late");
  EXPECT_EQ(pc.files.at("C:\\K\\bin\\b.dat").bytes, "old b");
}

struct Refusal {
  const char* name;
  std::function<void(fake::FakePlatform&, const std::string& kept)> meddle;
  int exitCode;
};

TEST_F(RevertTest, RefusedWithNothingChangedWhereItCannotBeDoneWhole) {
  const Refusal refusals[] = {
      {"the kept manifest is gone",
       [](fake::FakePlatform& pc, const std::string& kept) {
         ASSERT_TRUE(pc.files.remove((kept + "\\kept.txt").c_str()));
       },
       15},
      {"a kept file is gone",
       [](fake::FakePlatform& pc, const std::string& kept) {
         ASSERT_TRUE(pc.files.remove((kept + "\\f1").c_str()));
       },
       15},
      {"a kept file's bytes changed",
       [](fake::FakePlatform& pc, const std::string& kept) {
         pc.files.put(kept + "\\f2", "other");
       },
       15},
      {"a later patch is applied",
       [](fake::FakePlatform& pc, const std::string&) {
         ASSERT_TRUE(pc.profile.write("LICENSE", "PTNO", testing::EncodeForIni("4").c_str(),
                                      kTypicalInstallInfo));
       },
       14},
      {"a destination is held",
       [](fake::FakePlatform& pc, const std::string&) { pc.files.holdOpen("C:\\K\\bin\\a.dll"); },
       2},
      {"the file the patch made is held",
       [](fake::FakePlatform& pc, const std::string&) { pc.files.holdOpen("C:\\K\\c.cfg"); }, 2},
      {"the product does not quit",
       [](fake::FakePlatform& pc, const std::string&) { pc.desktop.open("KOVRA", ""); }, 3},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    fake::FakePlatform run;
    RevertiblePc().Install(run);
    ASSERT_EQ(RunOn(run, "/Silent"), 0);
    refusal.meddle(run, KeptFolder(run));
    const Snapshot meddled = Take(run);
    EXPECT_EQ(RunOn(run, "/Revert /Silent"), refusal.exitCode);
    run.files.release("C:\\K\\bin\\a.dll");
    run.files.release("C:\\K\\c.cfg");
    EXPECT_EQ(Take(run), meddled) << "something changed";
    EXPECT_TRUE(NothingLeftBehind(run));
  }
}

TEST_F(RevertTest, APatchNotBuiltToBeTakenBackKeepsNothingAndIsRefused) {
  fake::FakePlatform plain;
  TypicalPc typical = RevertiblePc();
  typical.moreDescription.clear();
  typical.Install(plain);
  ASSERT_EQ(RunOn(plain, "/Silent"), 0);
  EXPECT_FALSE(plain.files.folderExists(KeptFolder(plain)));
  const Snapshot applied = Take(plain);
  EXPECT_EQ(RunOn(plain, "/Revert /Silent"), 15);
  EXPECT_EQ(Take(plain), applied);
}

TEST_F(RevertTest, OnlyTheDocumentedCommandLinesAreTaken) {
  for (const char* line : {"/revert", "/Revert/Silent", "/Revert  /Silent", "/Silent /Silent",
                           "/Revert /Revert", " /Revert"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RunOn(pc, line), 13);
  }
  EXPECT_EQ(Take(pc), before);
}

// Cuts the power after each change of `way` in turn, on a PC brought to its
// start by `start`; `check` looks at the PC as it boots again.
template <typename Start, typename Check>
void CutEveryChange(const char* way, Start start, Check check) {
  int changes = 0;
  {
    fake::FakePlatform reference;
    start(reference);
    const int before = reference.files.changes();
    RunOn(reference, way);
    changes = reference.files.changes() - before;
  }
  ASSERT_GT(changes, 10);
  for (int cut = 0; cut <= changes; ++cut) {
    SCOPED_TRACE(std::string(way) + ": power cut after change " + std::to_string(cut));
    fake::FakePlatform pc;
    start(pc);
    fake::FakePlatform after;
    ASSERT_TRUE(fake::CutPowerDuring(
        pc, cut, [&] { RunOn(pc, way); }, after));
    check(after);
  }
}

TEST(RevertPowerCutTest, EveryCutOfThePatchLeavesAWholeKeptCopyWithItsLevel) {
  Snapshot original;
  {
    fake::FakePlatform pc;
    RevertiblePc().Install(pc);
    original = Take(pc);
  }
  CutEveryChange(
      "/Silent", [](fake::FakePlatform& pc) { RevertiblePc().Install(pc); },
      [&](fake::FakePlatform& after) {
        const std::string level = InstalledValue(after, "PTNO");
        ASSERT_TRUE(level == "2" || level == "3") << level;
        // Finished by the next run, then taken back: the PC as it was.
        EXPECT_EQ(RunOn(after, "/Silent"), level == "3" ? 12 : 0);
        EXPECT_EQ(RunOn(after, "/Revert /Silent"), 0);
        EXPECT_EQ(Take(after).files, original.files);
        EXPECT_EQ(Take(after).values, original.values);
        EXPECT_EQ(InstalledValue(after, "PTNO"), "2");
        EXPECT_TRUE(NothingLeftBehind(after));
      });
}

TEST(RevertPowerCutTest, EveryCutOfTheWayBackLeavesOldOrNewAndTheNextRevertFinishes) {
  Snapshot original, applied;
  {
    fake::FakePlatform pc;
    RevertiblePc().Install(pc);
    original = Take(pc);
    RunOn(pc, "/Silent");
    applied = Take(pc);
  }
  const auto start = [](fake::FakePlatform& pc) {
    RevertiblePc().Install(pc);
    RunOn(pc, "/Silent");
  };
  CutEveryChange("/Revert /Silent", start, [&](fake::FakePlatform& after) {
    const Snapshot now = Take(after);
    for (const auto& [path, was] : original.files) {
      const auto found = now.files.find(path);
      const std::string bytes = found == now.files.end() ? "" : found->second;
      EXPECT_TRUE(bytes == was || bytes == applied.files.at(path)) << path;
    }
    const std::string level = InstalledValue(after, "PTNO");
    ASSERT_TRUE(level == "2" || level == "3") << level;
    if (level == "2") {
      EXPECT_EQ(now.files, original.files) << "the old level over files not yet old";
      EXPECT_EQ(now.values, original.values);
      EXPECT_EQ(RunOn(after, "/Revert /Silent"), 14);
    } else {
      EXPECT_EQ(RunOn(after, "/Revert /Silent"), 0) << "the kept copy did not survive";
    }
    EXPECT_EQ(Take(after).files, original.files);
    EXPECT_EQ(Take(after).values, original.values);
    EXPECT_EQ(InstalledValue(after, "PTNO"), "2");
    EXPECT_TRUE(NothingLeftBehind(after));
  });
}

}  // namespace
}  // namespace kvr
