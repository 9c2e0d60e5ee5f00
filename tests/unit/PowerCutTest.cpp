// A power cut at any moment of a run never leaves a broken product, and the
// next run repairs what the cut interrupted. The run is cut after each of its
// changes to the disk in turn; what the fake's disk holds then (unflushed
// bytes, uncommitted names and unflushed registry keys lost) becomes the PC of
// a second run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "EncodedIni.h"
#include "Entry.h"
#include "FakePlatform.h"
#include "settings/ValueCodec.h"

namespace kvr {
namespace {

using testing::Enc;
using testing::EncodedIniText;

constexpr char kKovraIni[] = "C:\\WINDOWS\\Kovra.ini";
constexpr char kKey[] = "SOFTWARE\\Kovra\\Studio";

std::string Shifted(std::string plain) {
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) + 1);
  return plain;
}

// Destination -> {old content ("" when it did not exist), new content}.
const std::map<std::string, std::pair<std::string, std::string>>& Expected() {
  static const std::map<std::string, std::pair<std::string, std::string>> files = {
      {"C:\\K\\bin\\a.dll", {"old a", "new a"}},
      {"C:\\K\\bin\\b.dat", {"old b", std::string("new b\0\xFF", 7)}},
      {"C:\\K\\bin\\big.bin", {std::string(70000, 'o'), std::string(150000, 'n')}},
      {"C:\\K\\c.cfg", {"", "new c"}},
  };
  return files;
}

void InstallTypicalPatch(fake::FakePlatform& pc) {
  pc.files.put(
      "C:\\patch\\kvrIni.ini",
      EncodedIniText(
          {{"INSTALL",
            {Enc("TARGET", "0"), Enc("MODULE_TYPE", "0"), Enc("MODULE_NM_E", "Patch 3"),
             Enc("VERSION", "V80"), Enc("VERSION_DISP", "8.0"), Enc("PTNO", "3"), Enc("FILES", "4"),
             Enc("FILE1", "0,a.dll,bin\\a.dll"), Enc("FILE2", "1,b.dat,bin\\b.dat"),
             Enc("FILE3", "1,big.bin,bin\\big.bin"), Enc("FILE4", "0,c.cfg,c.cfg"),
             Enc("REGISTRIES", "2"),
             Enc("REGISTRY1", std::string("0,HKEY_LOCAL_MACHINE,") + kKey + ",Path,x"),
             Enc("REGISTRY2", std::string("0,HKEY_LOCAL_MACHINE,") + kKey + ",Help,x")}}}));
  pc.files.put("C:\\patch\\SET\\x86\\a.dll", "new a");
  pc.files.put("C:\\patch\\SET\\x86\\b.dat", Shifted(std::string("new b\0\xFF", 7)));
  pc.files.put("C:\\patch\\SET\\x86\\big.bin", Shifted(std::string(150000, 'n')));
  pc.files.put("C:\\patch\\SET\\x86\\c.cfg", "new c");
  for (const auto& [path, contents] : Expected()) {
    if (!contents.first.empty()) pc.files.put(path, contents.first);
  }
  pc.files.put(kKovraIni, EncodedIniText({{"LICENSE",
                                           {Enc("VERSION", "V80"), Enc("PTNO", "2"),
                                            Enc("ORSA_INST", fake::Sjis("ORSA未インストール")),
                                            Enc("DIR", "C:\\K"), Enc("SERIAL", "K-1234")}}}));
  pc.registry.putText(RootKey::kLocalMachine, kKey, "Path", "C:\\K\\k.exe");
  pc.registry.putText(RootKey::kLocalMachine, kKey, "Help", "C:\\K\\help");
}

std::string Decoded(fake::FakePlatform& pc, const char* key) {
  const std::string encoded = pc.profile.read("LICENSE", key, kKovraIni);
  char plain[1024] = {};
  if (ValueCodec('-', encoded.c_str(), plain, sizeof plain) != 0) return "<undecodable>";
  return plain;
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
    InstallTypicalPatch(reference);
    const int before = reference.files.changes();
    reference.files.onChange([&] {
      const std::string& last = reference.files.log().back();
      if (firstMove < 0 && last.rfind("replace ", 0) == 0 && last.find("-> C:\\K\\") != last.npos)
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
    InstallTypicalPatch(pc);
    const int start = pc.files.changes();
    std::optional<fake::FakeFiles> disk;
    fake::FakeRegistry registry;
    auto cutNow = [&] {
      disk = pc.files.afterPowerCut();
      registry = pc.registry.afterPowerCut();
    };
    if (cut == 0) cutNow();
    pc.files.onChange([&] {
      if (pc.files.changes() - start == cut) cutNow();
    });
    kvr::Run("/Silent", pc.platform);
    ASSERT_TRUE(disk);

    // The PC as it boots again.
    fake::FakePlatform after;
    after.files = *disk;
    after.registry = registry;

    for (const auto& [path, contents] : Expected()) {
      const std::optional<fake::FakeFile> file = after.files.find(path);
      const std::string bytes = file ? file->bytes : "";
      EXPECT_TRUE(bytes == contents.first || bytes == contents.second) << path;
    }
    const std::string level = Decoded(after, "PTNO");
    ASSERT_TRUE(level == "2" || level == "3") << level;
    if (cut < firstMove) {
      for (const auto& [path, contents] : Expected()) {
        const std::optional<fake::FakeFile> file = after.files.find(path);
        EXPECT_EQ(file ? file->bytes : "", contents.first) << "staging changed " << path;
      }
    }
    EXPECT_EQ(Decoded(after, "VERSION"), "V80");
    EXPECT_EQ(Decoded(after, "DIR"), "C:\\K");
    EXPECT_EQ(Decoded(after, "SERIAL"), "K-1234");
    EXPECT_EQ(Decoded(after, "ORSA_INST"), fake::Sjis("ORSA未インストール"));
    if (level == "3") {
      ++stampLanded;
      EXPECT_TRUE(AllFilesNew(after)) << "the stamp survived files that did not";
      EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kKey, "Path"), "\"C:\\K\\k.exe\"")
          << "the stamp survived a quote that did not";
      EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kKey, "Help"), "\"C:\\K\\help\"");
    }

    // The next run finishes the job (or finds it done) and leaves nothing behind.
    EXPECT_EQ(kvr::Run("/Silent", after.platform), level == "3" ? 12 : 0);
    EXPECT_TRUE(AllFilesNew(after));
    EXPECT_EQ(Decoded(after, "PTNO"), "3");
    EXPECT_EQ(after.registry.bytes(RootKey::kLocalMachine, kKey, "Path"), "\"C:\\K\\k.exe\"");
    for (const std::string& path : after.files.list())
      EXPECT_EQ(path.find("~kvr"), std::string::npos) << path;
    EXPECT_EQ(after.files.openHandles(), 0);
  }
  EXPECT_GT(stampLanded, 0);
  EXPECT_LT(stampLanded, changes);
}

}  // namespace
}  // namespace kvr
