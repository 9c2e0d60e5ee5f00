// A product file held by a program with no window, under Wine: refused with
// nothing changed; or, with a patch that allows it, finished at the next
// start (Wine's restart: wineboot -r) with exit code 3010 until then.
//
// Wine 8: the Restart Manager answers every file with no holder; scheduled
// moves are made at wineboot -r and also whenever a Wine server starts the
// prefix afresh, so the schedule is only looked at while this test program
// keeps the server running.
#include <gtest/gtest.h>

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

  // The stand-in holds the second file until it is killed.
  void HoldSecondFile() {
    const std::string ready = scenario->folder() + "\\held.ready";
    std::optional<RunningProgram> started =
        RunningProgram::Start("\"" + ProgramFolder() + "\\product_standin.exe\" hold \"" +
                              destinations[1] + "\" 600 \"" + ready + "\"");
    ASSERT_TRUE(started.has_value());
    holder.emplace(std::move(*started));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ready).has_value(); }, 30000));
  }

  std::string Bytes(int i) { return ReadFileBytes(destinations[i]).value_or("<none>"); }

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

  // The held file, then the install information: each a move from the tool's
  // own temporary file, replacing the destination.
  const std::vector<std::string> pending = PendingMoves();
  ASSERT_EQ(pending.size(), before + 4);
  const std::string info = WindowsDirectory() + "\\Kovra.ini";
  const std::vector<std::pair<std::string, std::string>> expected = {{installDir, destinations[1]},
                                                                     {WindowsDirectory(), info}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& from = pending[before + 2 * i];
    const std::string& to = pending[before + 2 * i + 1];
    EXPECT_EQ(Folded(from.substr(0, 4 + expected[i].first.size() + 5)),
              Folded("\\??\\" + expected[i].first + "\\~kvr"))
        << from;
    EXPECT_EQ(Folded(to), Folded("!\\??\\" + expected[i].second));
  }

  // A second run before the restart changes nothing and schedules nothing.
  EXPECT_EQ(scenario->RunSilently(), 3010u);
  EXPECT_EQ(PendingMoves(), pending);

  // The restart: the holder is gone, Wine makes the moves as it starts.
  holder->Kill();
  ASSERT_TRUE(WaitUntil([&] { return !holder->Running(); }, 30000));
  EXPECT_EQ(Bytes(1), "old 2");
  auto restart = RunningProgram::Start("wineboot.exe -r");
  ASSERT_TRUE(restart.has_value());
  ASSERT_EQ(restart->WaitForExit(120000), std::optional<DWORD>(0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(i), "new " + std::to_string(i + 1));
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "DIR"), installDir);
  EXPECT_EQ(scenario->RunSilently(), 12u);
}

}  // namespace
}  // namespace kvr::e2e
