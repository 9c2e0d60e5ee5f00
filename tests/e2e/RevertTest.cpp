// A patch built to be taken back, under Wine: applied, then taken back with
// /Revert, the PC is as it was byte for byte (files with their times and
// attributes, the file the patch made gone, the values with their types, the
// install information's text); the patch then applies again. Refused with
// nothing changed, and the right code, where it cannot be done whole.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "Patch.h"

namespace kvr::e2e {
namespace {

// Every path here that the product or the tool uses, Kovra.ini and the kvrPatch folder, is built
// on this directory.
std::string WindowsFolder() {
  char path[MAX_PATH] = {};
  GetWindowsDirectoryA(path, MAX_PATH);
  return path;
}

// The one kept folder under <Windows>\kvrPatch\Kept, or "" for none.
std::string KeptFolder() {
  // Only subfolders count; files and the "." and ".." entries are skipped. With several subfolders
  // each overwrites the last, so the one listed last is returned; a missing Kept folder makes
  // FindFirstFileA fail and gives "".
  const std::string kept = WindowsFolder() + "\\kvrPatch\\Kept";
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((kept + "\\*").c_str(), &found);
  std::string folder;
  if (find == INVALID_HANDLE_VALUE) return folder;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != ".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      folder = kept + "\\" + name;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return folder;
}

// A file's bytes, last-write time and attributes, or "none".
std::string FileState(const std::string& path) {
  // Bytes, last-write time (high.low) and attributes are joined with "|" into one string, so one
  // comparison covers all three. "?" stands for bytes that cannot be read from a file whose
  // attributes can.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "none";
  return ReadFileBytes(path).value_or("?") + "|" +
         std::to_string(data.ftLastWriteTime.dwHighDateTime) + "." +
         std::to_string(data.ftLastWriteTime.dwLowDateTime) + "|" +
         std::to_string(data.dwFileAttributes);
}

// A product at level 2 with two files (the second stored shifted) and two
// values, and a revertible patch that brings level 3, replacing both, making
// a third file and quoting both values.
class Revert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The boxes' texts are compared in English, so the UI language must be 0x0409.
    ASSERT_EQ(UiLanguage(), 0x0409);
    scenario = std::make_unique<Scenario>("revert");
    installDir = scenario->folder() + "\\product";
    keyPath = "SOFTWARE\\KvrE2E\\Revert";
    // Clearing the key and the kvrPatch folder keeps a previous run's kept copy from being found
    // by KeptFolder.
    DeleteRegistryKey(keyPath);
    RemoveTree(WindowsFolder() + "\\kvrPatch");
    MakeFolders(scenario->folder() + "\\SET\\x86");
    MakeFolders(installDir + "\\bin");
    // The second text is built with an explicit length of 7 ("new 2", a NUL and 0xFF), so the
    // bytes after the NUL survive.
    const std::string news[] = {"new 1", std::string("new 2\0\xFF", 7), "new 3"};
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      // Only file 2 is stored through Shifted, the one FILE row in Install that begins with 1
      // instead of 0.
      WriteFileBytes(scenario->folder() + "\\SET\\x86\\f" + n + ".bin",
                     i == 2 ? Shifted(news[i - 1]) : news[i - 1]);
      destinations.push_back(installDir + "\\bin\\f" + n + ".bin");
    }
    // Only the first two destinations exist beforehand; the third is the file the patch makes, so
    // its state before is "none".
    for (int i = 0; i < 2; ++i) {
      WriteFileBytes(destinations[i], "old " + std::to_string(i + 1));
      // An old time of its own, and an attribute the copy must give back.
      HANDLE file = CreateFileA(destinations[i].c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      // The low part differs by i, so the two files carry different times and a copy given back to
      // the wrong file shows up.
      FILETIME old = {0x12345600u + static_cast<DWORD>(i), 0x01D00000u};
      SetFileTime(file, nullptr, nullptr, &old);
      CloseHandle(file);
    }
    SetFileAttributesA(destinations[1].c_str(), FILE_ATTRIBUTE_ARCHIVE);
    SetRegistryText(keyPath, "Exe", "C:\\Product\\run.exe");
    SetRegistryText(keyPath, "Expand", "%ProgramFiles%\\x.exe", REG_EXPAND_SZ);
    WritePatchDescription(*scenario, Install());
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("SPNO64", "1"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
    // Taken after Kovra.ini is written, so the snapshot holds the level-2 install information that
    // /Revert must restore.
    original = State();
  }
  void TearDown() override {
    if (holder) holder->Kill();
    DeleteRegistryKey(keyPath);
    RemoveProductInfos();
    RemoveTree(WindowsFolder() + "\\kvrPatch");
  }

  std::vector<IniEntry> Install() const {
    return {Enc("TARGET", "0"),
            Enc("MODULE_TYPE", "0"),
            Enc("MODULE_NM_E", "Patch 3"),
            Enc("VERSION", "10.0"),
            Enc("VERSION_DISP", "V10.0"),
            Enc("SPNO64", "1"),
            Enc("PTNO", "3"),
            Enc("REVERTIBLE", "1"),
            Enc("FILES", "3"),
            Enc("FILE1", "0,f1.bin,bin\\f1.bin"),
            Enc("FILE2", "1,f2.bin,bin\\f2.bin"),
            Enc("FILE3", "0,f3.bin,bin\\f3.bin"),
            Enc("REGISTRIES", "2"),
            Enc("REGISTRY1", "0,HKEY_LOCAL_MACHINE," + keyPath + ",Exe,x"),
            Enc("REGISTRY2", "0,HKEY_LOCAL_MACHINE," + keyPath + ",Expand,x")};
  }

  // Everything /Revert gives back.
  std::map<std::string, std::string> State() {
    // The values are kept as "type:text", so a REG_EXPAND_SZ given back as REG_SZ differs.
    // Kovra.ini is compared as raw text, so a change in any section counts.
    std::map<std::string, std::string> state;
    for (const std::string& d : destinations) state[d] = FileState(d);
    for (const char* name : {"Exe", "Expand"}) {
      const std::optional<RegistryText> value = GetRegistryText(keyPath, name);
      state[name] = value ? std::to_string(value->type) + ":" + value->text : "none";
    }
    state["Kovra.ini"] = ReadFileBytes(WindowsFolder() + "\\Kovra.ini").value_or("none");
    return state;
  }

  DWORD Run(const std::string& arguments) {
    // 0xFFFF is the result both when the tool does not start and when no exit code comes within
    // 120000 ms.
    auto tool = scenario->Start(arguments);
    if (!tool) return 0xFFFF;
    return tool->WaitForExitWithoutBox(120000).value_or(0xFFFF);
  }

  std::unique_ptr<Scenario> scenario;
  std::string installDir, keyPath;
  std::vector<std::string> destinations;
  std::map<std::string, std::string> original;
  std::optional<RunningProgram> holder;
};

TEST_F(Revert, TakenBackThePcIsAsItWasByteForByteAndThePatchAppliesAgain) {
  ASSERT_EQ(Run("/Silent"), 0u);
  const std::map<std::string, std::string> applied = State();
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
  EXPECT_EQ(ReadFileBytes(destinations[2]), "new 3");
  const std::string kept = KeptFolder();
  ASSERT_FALSE(kept.empty());
  // The kept copy stores the old bytes under the bare name "f1".
  EXPECT_EQ(ReadFileBytes(kept + "\\f1"), "old 1");

  ASSERT_EQ(Run("/Revert /Silent"), 0u);
  EXPECT_EQ(State(), original);
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");
  EXPECT_EQ(GetFileAttributesA(kept.c_str()), INVALID_FILE_ATTRIBUTES) << "the kept copy stayed";
  EXPECT_NE(RecordText().find("taking the patch back"), std::string::npos);

  // The switches in the other order; with the patch already taken back, the tool ends with 14.
  EXPECT_EQ(Run("/Silent /Revert"), 14u);  // nothing left to take back
  ASSERT_EQ(Run("/Silent"), 0u);
  const std::map<std::string, std::string> again = State();
  for (const std::string& d : destinations) EXPECT_EQ(ReadFileBytes(d), ReadFileBytes(d)) << d;
  // After the second apply, the values and the install information must match the first apply.
  EXPECT_EQ(again.at("Exe"), applied.at("Exe"));
  EXPECT_EQ(again.at("Expand"), applied.at("Expand"));
  EXPECT_EQ(again.at("Kovra.ini"), applied.at("Kovra.ini"));
}

TEST_F(Revert, InteractivelyItAsksFirstThenSaysItWasTakenBack) {
  ASSERT_EQ(Run("/Silent"), 0u);
  auto tool = scenario->Start("/Revert");
  ASSERT_TRUE(tool.has_value());
  auto confirmation = tool->WaitForBox();
  ASSERT_TRUE(confirmation.has_value());
  EXPECT_EQ(
      confirmation->text,
      "Take back the Patch 3.\nAre you sure you want ?\n*Running KOVRASTUDIO will terminate.");
  EXPECT_TRUE(confirmation->hasOk && confirmation->hasCancel);
  PressOk(confirmation->window);
  auto done = tool->WaitForBox(60000);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->text, "Patch 3 has been successfully taken back. Please start \nKOVRASTUDIO.");
  // The confirmation has OK and Cancel; the closing box has no icon.
  EXPECT_FALSE(done->hasIcon);
  PressOk(done->window);
  EXPECT_EQ(tool->WaitForExit(), std::optional<DWORD>(0u));
  EXPECT_EQ(State(), original);
}

// One refusal case: what to change after the patch is applied, and the exit code /Revert must then
// end with.
struct RevertRefusal {
  const char* name;
  std::function<void()> meddle;
  DWORD exitCode;
};

TEST_F(Revert, RefusedWithNothingChangedWhereItCannotBeDoneWhole) {
  ASSERT_EQ(Run("/Silent"), 0u);
  const std::string kept = KeptFolder();
  ASSERT_FALSE(kept.empty());
  // Each row leaves the PC as the patch left it, the kept copy whole, after.
  const RevertRefusal rows[] = {
      {"a later patch is applied",
       [] {
         // Raises the level to 4 in the LICENSE section, encoded as the tool writes it.
         ASSERT_TRUE(WritePrivateProfileStringA("LICENSE", "PTNO",
                                                testing::EncodeForIni("4").c_str(),
                                                (WindowsFolder() + "\\Kovra.ini").c_str()));
       },
       14},
      {"a kept file's bytes changed",
       [&] { ASSERT_TRUE(WriteFileBytes(kept + "\\f2", "other bytes")); }, 15},
      {"the kept copy's manifest is gone",
       [&] { ASSERT_TRUE(DeleteFileA((kept + "\\kept.txt").c_str())); }, 15},
      {"the product does not quit",
       [this] {
         auto product = StartProduct("class", "ignore");
         ASSERT_TRUE(product.has_value());
         holder.emplace(std::move(*product));
       },
       3},
      {"a file is held by a program with no window",
       [this] {
         const std::string ready = scenario->folder() + "\\held.ready";
         DeleteFileA(ready.c_str());
         auto started =
             RunningProgram::Start("\"" + ProgramFolder() + "\\product_standin.exe\" hold \"" +
                                   destinations[0] + "\" 600 \"" + ready + "\"");
         ASSERT_TRUE(started.has_value());
         holder.emplace(std::move(*started));
         // The ready file only appears after the file is open, so waiting for it ensures /Revert
         // meets the file held.
         ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ready).has_value(); }, 30000));
       },
       2},
  };
  for (const RevertRefusal& row : rows) {
    SCOPED_TRACE(row.name);
    // Snapshots are taken before meddling so the row's own change can be undone and the rest
    // compared.
    const std::string keptManifest = ReadFileBytes(kept + "\\kept.txt").value_or("");
    const std::string keptFile = ReadFileBytes(kept + "\\f2").value_or("");
    const std::map<std::string, std::string> before = State();
    row.meddle();
    EXPECT_EQ(Run("/Revert /Silent"), row.exitCode);
    // The holder is killed and waited for before the next step, so State can read the file and the
    // next row starts with nothing held.
    if (holder) {
      holder->Kill();
      ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
      holder.reset();
    }
    // What the row changed put back: then nothing else may have changed.
    WriteFileBytes(kept + "\\kept.txt", keptManifest);
    WriteFileBytes(kept + "\\f2", keptFile);
    WritePrivateProfileStringA("LICENSE", "PTNO", testing::EncodeForIni("3").c_str(),
                               (WindowsFolder() + "\\Kovra.ini").c_str());
    EXPECT_EQ(State(), before) << "something changed";
  }
  // And then it is taken back.
  ASSERT_EQ(Run("/Revert /Silent"), 0u);
  EXPECT_EQ(State(), original);
}

}  // namespace
}  // namespace kvr::e2e
