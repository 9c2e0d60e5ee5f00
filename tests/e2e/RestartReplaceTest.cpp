// A product file held by a program with no window, under Wine: refused with
// nothing changed; or, with a patch that allows it, finished at the next
// start (Wine's restart: wineboot -r) with exit code 3010 until then, the
// level recorded by the run after it.
//
// Wine 8: the Restart Manager answers every file with no holder; scheduled
// moves are made at wineboot -r and also whenever a Wine server starts the
// prefix afresh, so the schedule is only looked at while this test program
// keeps the server running.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Patch.h"

namespace kvr::e2e {
namespace {

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingMoves[] = "PendingFileRenameOperations";

// The texts of the system's schedule of moves for the next start, as kept.
std::vector<std::string> PendingMoves() {
  std::vector<std::string> texts;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != 0)
    return texts;
  DWORD size = 0;
  if (RegQueryValueExA(key, kPendingMoves, nullptr, nullptr, nullptr, &size) == 0 && size > 0) {
    std::string data(size + 2, '\0');
    RegQueryValueExA(key, kPendingMoves, nullptr, nullptr, reinterpret_cast<BYTE*>(&data[0]),
                     &size);
    for (std::size_t at = 0; at < size;) {
      const std::string text = data.c_str() + at;
      at += text.size() + 1;
      texts.push_back(text);
    }
    while (!texts.empty() && texts.back().empty()) texts.pop_back();
  }
  RegCloseKey(key);
  return texts;
}

std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A product at level 2 with three files, the second held by a program with
// no window, and a patch that brings level 3.
class RestartReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UiLanguage(), 0x0409);
    scenario = std::make_unique<Scenario>("restart");
    installDir = scenario->folder() + "\\product";
    MakeFolders(scenario->folder() + "\\SET\\x86");
    MakeFolders(installDir);
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      WriteFileBytes(scenario->folder() + "\\SET\\x86\\f" + n + ".bin", "new " + n);
      destinations.push_back(installDir + "\\f" + n + ".bin");
      WriteFileBytes(destinations.back(), "old " + n);
    }
    InstallLevel2();
  }
  void InstallLevel2() {
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("SPNO64", "1"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
  }
  void TearDown() override {
    if (holder) holder->Kill();
    RemoveProductInfos();
  }

  void WritePatch(bool allowRestart) {
    std::vector<IniEntry> entries = {
        Enc("TARGET", "0"),     Enc("MODULE_TYPE", "0"), Enc("MODULE_NM_E", "Patch 3"),
        Enc("VERSION", "10.0"), Enc("SPNO64", "1"),      Enc("PTNO", "3"),
        Enc("FILES", "3"),      Enc("REGISTRIES", "0")};
    if (allowRestart) entries.push_back(Enc("RESTART_REPLACE", "1"));
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      entries.push_back(Enc("FILE" + n, "0,f" + n + ".bin,f" + n + ".bin"));
    }
    WritePatchDescription(*scenario, entries);
  }

  // The stand-in holds the second file until it is killed (`how`: hold,
  // sharing nothing; hold-read, sharing reading).
  void HoldSecondFile(const char* how = "hold") {
    const std::string ready = scenario->folder() + "\\held.ready";
    DeleteFileA(ready.c_str());
    std::optional<RunningProgram> started =
        RunningProgram::Start("\"" + ProgramFolder() + "\\product_standin.exe\" " + how + " \"" +
                              destinations[1] + "\" 600 \"" + ready + "\"");
    ASSERT_TRUE(started.has_value());
    holder.emplace(std::move(*started));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ready).has_value(); }, 30000));
  }

  std::string Bytes(int i) { return ReadFileBytes(destinations[i]).value_or("<none>"); }

  // Wine's restart: the scheduled moves are made as the prefix starts again.
  void Restart() {
    auto restart = RunningProgram::Start("wineboot.exe -r");
    ASSERT_TRUE(restart.has_value());
    ASSERT_EQ(restart->WaitForExit(120000), std::optional<DWORD>(0));
  }

  std::unique_ptr<Scenario> scenario;
  std::string installDir;
  std::vector<std::string> destinations;
  std::optional<RunningProgram> holder;
};

TEST_F(RestartReplace, WithoutTheSettingAHeldFileIsRefusedAndNothingChanges) {
  WritePatch(false);
  HoldSecondFile();
  const std::vector<std::string> before = PendingMoves();
  EXPECT_EQ(scenario->RunSilently(), 2u);
  holder->Kill();  // the held file can be read again
  ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(i), "old " + std::to_string(i + 1));
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");
  EXPECT_EQ(PendingMoves(), before);
  // Wine's Restart Manager names no holder.
  EXPECT_NE(RecordText().find("not replaced, it is in use; held by a program the system does not "
                              "name (holder unknown)"),
            std::string::npos);
}

TEST_F(RestartReplace, WithTheSettingTheRestartCompletesThePatch) {
  WritePatch(true);
  HoldSecondFile();
  const std::size_t before = PendingMoves().size();
  // Interactively: confirmed, then told that a restart completes the patch.
  auto tool = scenario->Start("");
  ASSERT_TRUE(tool.has_value());
  auto confirmation = tool->WaitForBox();
  ASSERT_TRUE(confirmation.has_value());
  ASSERT_TRUE(PressOk(confirmation->window));
  auto told = tool->WaitForBox();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->caption, "Patch 3");
  EXPECT_EQ(told->text,
            "Patch 3 has been applied but for files in use, which are replaced when the PC "
            "restarts.\nPlease restart the PC, then start KOVRASTUDIO.");
  EXPECT_TRUE(told->hasIcon);
  EXPECT_TRUE(told->hasOk && !told->hasCancel);
  ASSERT_TRUE(PressOk(told->window));
  EXPECT_EQ(tool->WaitForExit(), std::optional<DWORD>(3010));
  EXPECT_EQ(Bytes(0), "new 1");
  EXPECT_EQ(Bytes(2), "new 3");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");

  // Only the held file, a move from the tool's own temporary file that
  // replaces the destination: the level is never scheduled.
  const std::vector<std::string> pending = PendingMoves();
  ASSERT_EQ(pending.size(), before + 2);
  EXPECT_EQ(Folded(pending[before].substr(0, 4 + installDir.size() + 5)),
            Folded("\\??\\" + installDir + "\\~kvr"))
      << pending[before];
  EXPECT_EQ(Folded(pending[before + 1]), Folded("!\\??\\" + destinations[1]));

  // A second run before the restart changes nothing and schedules nothing.
  EXPECT_EQ(scenario->RunSilently(), 3010u);
  EXPECT_EQ(PendingMoves(), pending);

  // The restart: the holder is gone, Wine makes the move as it starts; the
  // level waits for the next run, which finds every file and records it,
  // though the agent holds the moved file again (sharing reading, as a
  // service that starts with the PC holds its library): it holds the
  // patch's bytes, so it is left as it is and nothing is scheduled again.
  holder->Kill();
  ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
  EXPECT_EQ(Bytes(1), "old 2");
  Restart();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(i), "new " + std::to_string(i + 1));
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");
  const std::size_t afterRestart = PendingMoves().size();
  HoldSecondFile("hold-read");
  EXPECT_EQ(scenario->RunSilently(), 0u);
  EXPECT_EQ(PendingMoves().size(), afterRestart);
  EXPECT_NE(RecordText().find("left as it is, it holds the patch's bytes already"),
            std::string::npos);
  holder->Kill();
  ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(i), "new " + std::to_string(i + 1));
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "DIR"), installDir);
  EXPECT_EQ(scenario->RunSilently(), 12u);
}

// The staged file of a scheduled move meddled with before the restart (the
// system's restart mover runs without the tool): after the restart and the
// next run, every file holds the patch's bytes and the level is new, or the
// level is old and the run says why; never the new level over other bytes.
// A file outside the product keeps its bytes.
TEST_F(RestartReplace, AScheduledFileMeddledWithNeverGivesTheLevelOverOtherBytes) {
  const std::string outside = scenario->folder() + "\\outside.bin";
  const struct {
    const char* name;
    std::function<bool(const std::string& staged)> meddle;
  } kCases[] = {
      {"deleted", [&](const std::string& staged) { return DeleteFileA(staged.c_str()) != 0; }},
      {"its bytes changed",
       [&](const std::string& staged) { return WriteFileBytes(staged, "foreign"); }},
      {"a second name of a file outside the product",
       [&](const std::string& staged) {
         return DeleteFileA(staged.c_str()) &&
                CreateHardLinkA(staged.c_str(), outside.c_str(), nullptr);
       }},
      {"a symbolic link to a file outside the product",
       [&](const std::string& staged) {
         return DeleteFileA(staged.c_str()) &&
                CreateSymbolicLinkA(staged.c_str(), outside.c_str(), 0);
       }},
  };
  WritePatch(true);
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    for (int i = 0; i < 3; ++i) WriteFileBytes(destinations[i], "old " + std::to_string(i + 1));
    InstallLevel2();
    WriteFileBytes(outside, "outside");
    HoldSecondFile();
    const std::size_t before = PendingMoves().size();
    ASSERT_EQ(scenario->RunSilently(), 3010u);
    holder->Kill();
    ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
    holder.reset();
    const std::vector<std::string> pending = PendingMoves();
    ASSERT_EQ(pending.size(), before + 2);
    const std::string staged = pending[before].substr(4);  // without "\??\"
    ASSERT_TRUE(test.meddle(staged)) << GetLastError();
    Restart();
    const DWORD code = scenario->RunSilently();
    const std::string level = ReadProductValue("Kovra.ini", "PTNO").value_or("");
    if (level == "3") {
      EXPECT_EQ(code, 0u);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(i), "new " + std::to_string(i + 1));
    } else {
      EXPECT_EQ(level, "2");
      EXPECT_NE(code, 0u);
      EXPECT_NE(RecordText().find(destinations[1]), std::string::npos);
    }
    if (ReadFileBytes(outside)) {
      EXPECT_EQ(*ReadFileBytes(outside), "outside");
    }
    DeleteFileA(outside.c_str());
  }
}

// Another patch (built without the setting) run while this one's restart is
// pending: it changes nothing, ends with its own code and never says
// "applied".
TEST_F(RestartReplace, AnotherPatchRunWhileARestartIsPendingChangesNothing) {
  WritePatch(true);
  HoldSecondFile();
  ASSERT_EQ(scenario->RunSilently(), 3010u);
  holder->Kill();
  ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));

  // The next patch: level 4, new bytes for the second file only.
  Scenario next("restart-next");
  MakeFolders(next.folder() + "\\SET\\x86");
  WriteFileBytes(next.folder() + "\\SET\\x86\\f2.bin", "newer 2");
  WritePatchDescription(
      next, {Enc("TARGET", "0"), Enc("MODULE_TYPE", "0"), Enc("MODULE_NM_E", "Patch 4"),
             Enc("VERSION", "10.0"), Enc("SPNO64", "1"), Enc("PTNO", "4"), Enc("FILES", "1"),
             Enc("REGISTRIES", "0"), Enc("FILE1", "0,f2.bin,f2.bin")});
  const std::size_t told = RecordText().size();
  EXPECT_EQ(next.RunSilently(), 350u);
  EXPECT_EQ(Bytes(1), "old 2");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");
  const std::string record = RecordText().substr(told);
  EXPECT_NE(record.find("nothing was changed"), std::string::npos) << record;
  EXPECT_EQ(record.find("applied;"), std::string::npos) << record;

  // After the restart both apply, in turn.
  Restart();
  EXPECT_EQ(scenario->RunSilently(), 0u);
  EXPECT_EQ(next.RunSilently(), 0u);
  EXPECT_EQ(Bytes(1), "newer 2");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "4");
}

}  // namespace
}  // namespace kvr::e2e
