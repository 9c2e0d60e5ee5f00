// A power cut at any moment of a run never leaves a broken product, and the
// next run repairs what the cut interrupted. The run is cut after each of its
// changes to the disk in turn; what the fake's disk holds then (unflushed
// bytes, uncommitted names and unflushed registry keys lost) becomes the PC of
// a second run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FakePlatform.h"
#include "Run.h"
#include "TypicalPc.h"

namespace kvr {
namespace {

using testing::InstalledValue;
using testing::kTypicalKey;
using testing::TypicalPc;

// Four files, one of them new and two stored shifted, and two values.
TypicalPc FourFilesTwoValues() {
  TypicalPc pc;
  pc.files = {{false, "a.dll", "bin\\a.dll", "new a", "old a"},
              {true, "b.dat", "bin\\b.dat", std::string("new b\0\xFF", 7), "old b"},
              {true, "big.bin", "bin\\big.bin", std::string(150000, 'n'), std::string(70000, 'o')},
              {false, "c.cfg", "c.cfg", "new c", ""}};
  pc.values = {{"Path", "C:\\K\\k.exe"}, {"Help", "C:\\K\\help"}};
  pc.moreInstallInfo = {testing::Enc("SERIAL", "K-1234")};
  return pc;
}

// Destination -> {old content ("" when it did not exist), new content}.
const std::map<std::string, std::pair<std::string, std::string>>& Expected() {
  static const std::map<std::string, std::pair<std::string, std::string>> files = [] {
    std::map<std::string, std::pair<std::string, std::string>> expected;
    for (const testing::TypicalFile& file : FourFilesTwoValues().files)
      expected[TypicalPc::Destination(file)] = {file.oldBytes, file.newBytes};
    return expected;
  }();
  return files;
}

bool AllFilesNew(fake::FakePlatform& pc) {
  for (const auto& [path, contents] : Expected()) {
    const std::optional<fake::FakeFile> file = pc.files.find(path);
    if (!file || file->bytes != contents.second) return false;
  }
  return true;
}

TEST(PowerCutTest, EveryCutLeavesOldOrNewAndTheNextRunRepairs) {
  int changes = 0;
  int firstMove = -1;  // the change that first moves a new file into the product
  {
    fake::FakePlatform reference;
    FourFilesTwoValues().Install(reference);
    const int before = reference.files.changes();
    reference.files.onChange([&] {
      const std::string& last = reference.files.log().back();
      const bool move = last.rfind("replace ", 0) == 0 || last.rfind("moveOver ", 0) == 0;
      if (firstMove < 0 && move && last.find("-> C:\\K\\") != last.npos)
        firstMove = reference.files.changes() - before;
    });
    ASSERT_EQ(kvr::Run("/Silent", reference.platform), 0);
    ASSERT_TRUE(AllFilesNew(reference));
    changes = reference.files.changes() - before;
  }
  ASSERT_GT(changes, 20);
  // Every new file is written and flushed before the first one is moved.
  ASSERT_GT(firstMove, 8);

  int stampLanded = 0;
  for (int cut = 0; cut <= changes; ++cut) {
    SCOPED_TRACE("power cut after change " + std::to_string(cut));
    fake::FakePlatform pc;
    FourFilesTwoValues().Install(pc);
    // The PC as it boots again.
    fake::FakePlatform after;
    ASSERT_TRUE(fake::CutPowerDuring(
        pc, cut, [&] { kvr::Run("/Silent", pc.platform); }, after));

    for (const auto& [path, contents] : Expected()) {
      const std::optional<fake::FakeFile> file = after.files.find(path);
      const std::string bytes = file ? file->bytes : "";
      EXPECT_TRUE(bytes == contents.first || bytes == contents.second) << path;
    }
    const std::string level = InstalledValue(after, "PTNO");
    ASSERT_TRUE(level == "2" || level == "3") << level;
    if (cut < firstMove) {
      for (const auto& [path, contents] : Expected()) {
        const std::optional<fake::FakeFile> file = after.files.find(path);
        EXPECT_EQ(file ? file->bytes : "", contents.first) << "staging changed " << path;
      }
    }
    EXPECT_EQ(InstalledValue(after, "VERSION"), "V80");
    EXPECT_EQ(InstalledValue(after, "DIR"), "C:\\K");
    EXPECT_EQ(InstalledValue(after, "SERIAL"), "K-1234");
    EXPECT_EQ(InstalledValue(after, "ORSA_INST"), fake::Sjis("ORSA未インストール"));
    if (level == "3") {
      ++stampLanded;
      EXPECT_TRUE(AllFilesNew(after)) << "the stamp survived files that did not";
      EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"),
                "\"C:\\K\\k.exe\"")
          << "the stamp survived a quote that did not";
      EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Help"),
                "\"C:\\K\\help\"");
    }

    // The next run finishes the job (or finds it done) and leaves nothing behind.
    EXPECT_EQ(kvr::Run("/Silent", after.platform), level == "3" ? 12 : 0);
    EXPECT_TRUE(AllFilesNew(after));
    EXPECT_EQ(InstalledValue(after, "PTNO"), "3");
    EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kTypicalKey, "Path"),
              "\"C:\\K\\k.exe\"");
    for (const std::string& path : after.files.list())
      EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
    EXPECT_EQ(after.files.openHandles(), 0);
  }
  EXPECT_GT(stampLanded, 0);
  EXPECT_LT(stampLanded, changes);
}

}  // namespace
}  // namespace kvr
