// A patch of more files than the tool holds open at once, whose description
// spells one folder two ways, with two destinations of that folder whose
// temporary names meet: the real kvrPatch.exe stages each beside its
// destination without taking the other's staged file for a leftover, and
// replaces every file.
#include <gtest/gtest.h>

#include <algorithm>

#include "Patch.h"
#include "platform/Win32Platform.h"
#include "steps/FileReplacer.h"
#include "steps/StagedFile.h"

namespace kvr::e2e {
namespace {

TEST(ManyFiles, OneFolderSpelledTwoWaysWithMeetingTemporaryNamesIsReplacedWhole) {
  Scenario scenario("manyfiles");
  const std::string installDir = scenario.folder() + "\\product";
  MakeFolders(installDir + "\\App");
  MakeFolders(scenario.folder() + "\\SET\\x86");

  // A name of the folder whose temporary name meets a.dll's.
  win32::Win32Process process;
  const auto temporary = [&](const std::string& name) {
    return TemporaryPathOf((installDir + "\\App\\" + name).c_str(), 0, process)->str();
  };
  const std::string meeting = temporary("a.dll");
  std::string partner;
  for (int i = 0; partner.empty() && i < (1 << 24); ++i)
    if (temporary("b" + std::to_string(i) + ".dll") == meeting)
      partner = "b" + std::to_string(i) + ".dll";
  ASSERT_FALSE(partner.empty());

  // a.dll comes first beyond the files held open, so it is closed once its
  // batch is flushed; its partner comes after that batch, in the folder
  // spelled APP.
  std::vector<std::pair<std::string, std::string>> files;  // name, folder as spelled
  for (std::size_t i = 0; i < kStagedHeldOpen; ++i)
    files.push_back({"f" + std::to_string(i), "App"});
  files.push_back({"a.dll", "App"});
  for (std::size_t i = 1; i < kStagedFlushedAtOnce; ++i)
    files.push_back({"g" + std::to_string(i), "App"});
  files.push_back({partner, "APP"});

  std::vector<IniEntry> entries = {Enc("TARGET", "0"),
                                   Enc("MODULE_TYPE", "0"),
                                   Enc("MODULE_NM_E", "Patch 3"),
                                   Enc("VERSION", "10.0"),
                                   Enc("SPNO64", "1"),
                                   Enc("PTNO", "3"),
                                   Enc("FILES", std::to_string(files.size())),
                                   Enc("REGISTRIES", "0")};
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].first;
    ASSERT_TRUE(WriteFileBytes(scenario.folder() + "\\SET\\x86\\" + name, "new " + name));
    ASSERT_TRUE(WriteFileBytes(installDir + "\\App\\" + name, "old " + name));
    entries.push_back(
        Enc("FILE" + std::to_string(i + 1), "0," + name + "," + files[i].second + "\\" + name));
  }
  WritePatchDescription(scenario, entries);
  WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("SPNO64", "1"), Enc("PTNO", "2"),
                                 Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});

  EXPECT_EQ(scenario.RunSilently(), 0u) << [] {
    const std::string record = RecordText();
    return record.substr(record.size() - std::min<std::size_t>(record.size(), 2000));
  }();
  std::size_t old = 0;
  for (const auto& file : files)
    if (ReadFileBytes(installDir + "\\App\\" + file.first) != "new " + file.first) ++old;
  EXPECT_EQ(old, 0u);
  EXPECT_EQ(ReadFileBytes(installDir + "\\App\\a.dll"), "new a.dll");
  EXPECT_EQ(ReadFileBytes(installDir + "\\App\\" + partner), "new " + partner);
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((installDir + "\\App\\~kvr*").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  RemoveProductInfos();
  RemoveTree(scenario.folder());
  // A record line per file made the record large: the tests after this one
  // read what their runs add to it, which its rotation would cut.
  DeleteFileA(RecordPath().c_str());
}

}  // namespace
}  // namespace kvr::e2e
