// The real kvrPatch.exe killed while it writes a file: the product keeps its
// old file, and the next run applies the whole patch and leaves nothing
// behind. Destinations of the longest length the tool accepts are written.
#include <gtest/gtest.h>

#include "Patch.h"

namespace kvr::e2e {
namespace {

// The tool's temporary files in `folder` of at least `minimumSize` bytes.
std::vector<std::string> TemporaryFilesIn(const std::string& folder, DWORD minimumSize = 0) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\~kvr*.tmp").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (data.nFileSizeHigh > 0 || data.nFileSizeLow >= minimumSize) found.push_back(data.cFileName);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return found;
}

class CrashSafe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UiLanguage(), 0x0409);
    scenario = std::make_unique<Scenario>("crashsafe");
    MakeFolders(scenario->folder() + "\\SET\\x86");
  }
  void TearDown() override { RemoveProductInfos(); }

  // A patch from level 2 to 3 of these files (mode, name, destination under
  // the install directory, new bytes), each destination holding "old" first.
  void Install(const std::string& installDir,
               const std::vector<std::tuple<std::string, std::string, std::string>>& files,
               const std::vector<std::string>& contents) {
    std::vector<IniEntry> entries = {Enc("TARGET", "0"),
                                     Enc("MODULE_TYPE", "0"),
                                     Enc("MODULE_NM_E", "Patch 3"),
                                     Enc("VERSION", "10.0"),
                                     Enc("VERSION_DISP", "V10.0"),
                                     Enc("PTNO", "3"),
                                     Enc("FILES", std::to_string(files.size()))};
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto& [mode, name, dest] = files[i];
      entries.push_back(Enc("FILE" + std::to_string(i + 1), mode + "," + name + "," + dest));
      ASSERT_TRUE(WriteFileBytes(scenario->folder() + "\\SET\\x86\\" + name,
                                 mode == "1" ? Shifted(contents[i]) : contents[i]));
      destinations.push_back(installDir + "\\" + dest);
      ASSERT_TRUE(WriteFileBytes(destinations.back(), "old"));
    }
    entries.push_back(Enc("REGISTRIES", "0"));
    WritePatchDescription(*scenario, entries);
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
  }

  std::unique_ptr<Scenario> scenario;
  std::vector<std::string> destinations;
};

TEST_F(CrashSafe, KilledWhileWritingThenTheNextRunRepairs) {
  const std::string installDir = scenario->folder() + "\\product";
  ASSERT_TRUE(MakeFolders(installDir + "\\bin"));
  const std::vector<std::string> contents = {"new small", std::string(256u << 20, 'L'), "new last"};
  Install(installDir,
          {{"0", "a.dll", "bin\\a.dll"},
           {"1", "big.bin", "bin\\big.bin"},
           {"0", "c.dll", "bin\\c.dll"}},
          contents);

  auto tool = scenario->Start("/Silent");
  ASSERT_TRUE(tool);
  // Killed as soon as the large file's temporary file is there.
  const bool writing =
      WaitUntil([&] { return !TemporaryFilesIn(installDir + "\\bin", 1u << 20).empty(); }, 60000);
  tool->Kill();
  ASSERT_TRUE(writing);
  EXPECT_FALSE(TemporaryFilesIn(installDir + "\\bin").empty()) << "the kill left its file";
  // Killed while staging: every product file is still the old one.
  EXPECT_EQ(ReadFileBytes(destinations[0]), "old");
  EXPECT_EQ(ReadFileBytes(destinations[1]), "old");
  EXPECT_EQ(ReadFileBytes(destinations[2]), "old");
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");

  auto again = scenario->Start("/Silent");
  EXPECT_EQ(again->WaitForExitWithoutBox(120000), std::optional<DWORD>(0u));
  for (std::size_t i = 0; i < contents.size(); ++i)
    EXPECT_TRUE(ReadFileBytes(destinations[i]) == contents[i]) << destinations[i];
  EXPECT_EQ(TemporaryFilesIn(installDir + "\\bin"), std::vector<std::string>{});
  EXPECT_EQ(TemporaryFilesIn(WindowsDirectory()), std::vector<std::string>{});
  EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "3");
  DeleteFileA(destinations[1].c_str());
}

// A destination is written when its folder leaves room for the temporary
// name beside it (a folder of up to 244 characters), whatever its own length
// up to 259; in a longer folder it is refused before the product is asked to
// quit, and nothing changes.
TEST_F(CrashSafe, DestinationsNearThePathLimitAreWrittenOrRefusedBeforeTheProductIsAsked) {
  const struct {
    std::size_t folder, destination;
    DWORD exitCode;
  } rows[] = {{244, 259, 0}, {240, 252, 0}, {246, 252, 2}};
  const std::string base = scenario->folder() + "\\product";
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.folder) + " " + std::to_string(row.destination));
    // Two folder levels so that no single name exceeds the file system's limit.
    const std::string installDir =
        base + "\\" + std::string(row.folder - base.size() - 1 - 4, 'p');  // "\\", "\\sub"
    const std::size_t nameLength = row.destination - row.folder - 1;
    destinations.clear();
    ASSERT_TRUE(MakeFolders(installDir + "\\sub"));
    Install(installDir,
            {{"0", "p.dll", "sub\\" + std::string(nameLength - 1, 'a') + "0"},
             {"1", "s.dll", "sub\\" + std::string(nameLength - 1, 'a') + "1"}},
            {"new plain", "new shifted"});
    for (const std::string& dest : destinations) ASSERT_EQ(dest.size(), row.destination);
    std::optional<RunningProgram> product = StartProduct("class", "quit");
    ASSERT_TRUE(product);

    auto tool = scenario->Start("/Silent");
    EXPECT_EQ(tool->WaitForExitWithoutBox(), std::optional<DWORD>(row.exitCode));
    const bool applied = row.exitCode == 0;
    EXPECT_EQ(ReadFileBytes(destinations[0]), applied ? "new plain" : "old");
    EXPECT_EQ(ReadFileBytes(destinations[1]), applied ? "new shifted" : "old");
    EXPECT_EQ(TemporaryFilesIn(installDir + "\\sub"), std::vector<std::string>{});
    EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), applied ? "3" : "2");
    EXPECT_EQ(ProductWindowPresent("class"), !applied) << "asked to quit only when it applies";
    if (!applied) {
      EXPECT_NE(RecordText().find("its folder leaves no room for the temporary file"),
                std::string::npos);
    }
    product->Kill();
    product->WaitForExit(30000);
  }
}

}  // namespace
}  // namespace kvr::e2e
