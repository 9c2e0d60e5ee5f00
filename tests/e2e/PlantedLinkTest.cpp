// Links planted beside the product's files and in place of the run record, as
// someone with a shell on the PC (here: the Unix side of Wine) would plant
// them. Wine follows a link whatever the tool's open asks; the tool checks
// through each handle what it reached and leaves anything else alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>

#include "Patch.h"

namespace kvr::e2e {
namespace {

// The tool's temporary name `n` for `destination`: "~kvr", the low 20 bits
// of FNV-1a of the path (ASCII letters folded to capitals) in 5 hex digits,
// the digit n, ".tmp".
std::string TemporaryNameOf(const std::string& destination, int n) {
  std::uint32_t hash = 2166136261u;
  for (char ch : destination) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    hash = (hash ^ c) * 16777619u;
  }
  char name[32];
  std::snprintf(name, sizeof name, "~kvr%05X%d.tmp", static_cast<unsigned>(hash & 0xFFFFFu), n);
  return destination.substr(0, destination.rfind('\\') + 1) + name;
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('\\') + 1);
}

// The product stand-in, which closes its window when asked to quit and runs
// on for `seconds`, saving `saved` over and over when given.
std::optional<RunningProgram> StartLingeringProduct(int seconds, const std::string& saved = "") {
  auto product =
      RunningProgram::Start("\"" + ProgramFolder() + "\\product_standin.exe\" class linger " +
                            std::to_string(seconds) + " - " + saved);
  if (!product || !WaitUntil([] { return ProductWindowPresent("class"); }, 30000))
    return std::nullopt;
  return product;
}

// Starts a Unix command in the Unix folder of `folder`. Wine gives no usable
// process handle for a Unix program: callers wait for what it does.
bool StartUnix(const std::string& command, const std::string& folder) {
  return RunningProgram::Start(command, folder).has_value();
}

bool Visible(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "C:\a\b" seen from "C:\c\d": "../../a/b".
std::string Relative(const std::string& from, const std::string& to) {
  std::string up;
  for (std::size_t at = from.find('\\'); at != std::string::npos; at = from.find('\\', at + 1))
    up += "../";
  std::string rest = to.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return up + rest;
}

// A symbolic link named `link` to `target`. A missing target is made for the
// moment the link is planted (Wine shows a link only through its target), so
// the link is left dangling.
bool PlantSymbolicLink(const std::string& link, const std::string& target) {
  const bool dangling = !Visible(target);
  if (dangling && !WriteFileBytes(target, "")) return false;
  const std::string folder = link.substr(0, link.rfind('\\'));
  const bool planted =
      StartUnix("/bin/ln -s " + Relative(folder, target) + " " + link.substr(folder.size() + 1),
                folder) &&
      WaitUntil([&] { return Visible(link); }, 30000);
  if (dangling) DeleteFileA(target.c_str());
  return planted && (!dangling || !Visible(target));
}

// Removes the link `link` to `target` (dangling or not) itself.
bool RemoveLink(const std::string& link, const std::string& target) {
  const bool dangling = !Visible(target);
  if (dangling && !WriteFileBytes(target, "")) return false;
  const std::string folder = link.substr(0, link.rfind('\\'));
  const bool removed = StartUnix("/bin/rm -f " + link.substr(folder.size() + 1), folder) &&
                       WaitUntil([&] { return !Visible(link); }, 30000);
  if (dangling) DeleteFileA(target.c_str());
  return removed;
}

class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UiLanguage(), 0x0409);
    scenario = std::make_unique<Scenario>("links");
    installDir = scenario->folder() + "\\product";
    outside = scenario->folder() + "\\outside";
    MakeFolders(scenario->folder() + "\\SET\\x86");
    MakeFolders(installDir + "\\bin");
    MakeFolders(outside);
    std::vector<IniEntry> install = {
        Enc("TARGET", "0"),     Enc("MODULE_TYPE", "0"),      Enc("MODULE_NM_E", "Patch 3"),
        Enc("VERSION", "10.0"), Enc("VERSION_DISP", "V10.0"), Enc("PTNO", "3"),
        Enc("FILES", "3"),      Enc("REGISTRIES", "0")};
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      WriteFileBytes(scenario->folder() + "\\SET\\x86\\f" + n + ".dll", "new " + n);
      destinations.push_back(installDir + "\\bin\\f" + n + ".dll");
      WriteFileBytes(destinations.back(), "old " + n);
      install.push_back(Enc("FILE" + n, "0,f" + n + ".dll,bin\\f" + n + ".dll"));
    }
    WritePatchDescription(*scenario, install);
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
  }
  void TearDown() override {
    SetFileAttributesA((outside + "\\readonly.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveProductInfos();
  }
  void ExpectFilesReplaced() {
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ReadFileBytes(destinations[i]), "new " + std::to_string(i + 1)) << i;
  }

  std::unique_ptr<Scenario> scenario;
  std::string installDir, outside;
  std::vector<std::string> destinations;
};

// docs/security.md: a planted temporary name never makes the run delete or
// change a file outside the product.
TEST_F(PlantedLinks, TemporaryNamesThatAreLinksAreSkippedAndWhatTheyReachStaysAsItWas) {
  ASSERT_TRUE(WriteFileBytes(outside + "\\victim.dll", "victim"));
  ASSERT_TRUE(PlantSymbolicLink(TemporaryNameOf(destinations[0], 0), outside + "\\victim.dll"));
  ASSERT_TRUE(PlantSymbolicLink(TemporaryNameOf(destinations[1], 0), outside + "\\none.dll"));
  ASSERT_TRUE(WriteFileBytes(outside + "\\readonly.dll", "read-only"));
  ASSERT_TRUE(SetFileAttributesA((outside + "\\readonly.dll").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateHardLinkA(TemporaryNameOf(destinations[2], 0).c_str(),
                              (outside + "\\readonly.dll").c_str(), nullptr));

  EXPECT_EQ(scenario->RunSilently(), 0u);
  ExpectFilesReplaced();
  EXPECT_EQ(ReadFileBytes(outside + "\\victim.dll"), "victim");
  EXPECT_FALSE(ReadFileBytes(outside + "\\none.dll")) << "made through a dangling link";
  EXPECT_EQ(ReadFileBytes(outside + "\\readonly.dll"), "read-only");
  EXPECT_NE(GetFileAttributesA((outside + "\\readonly.dll").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // The tool's own next names were used and are gone.
  for (const std::string& destination : destinations)
    EXPECT_EQ(GetFileAttributesA(TemporaryNameOf(destination, 1).c_str()), INVALID_FILE_ATTRIBUTES);
}

// docs/security.md: a file or a link that takes the name of a staged file
// while the run waits for the product (planted from the Unix side, where
// Windows' share modes do not bind) is never installed, and nothing it
// reaches is moved: the run stops before its first change, and says why.
TEST_F(PlantedLinks, NamesOfStagedFilesTakenDuringTheWaitAreNeverInstalled) {
  ASSERT_TRUE(WriteFileBytes(outside + "\\victim.dll", "victim"));
  const std::string bin = installDir + "\\bin";
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "links" : "files");
    std::set<std::string> before;
    for (const std::string& destination : destinations)
      for (int n = 0; n < 10; ++n)
        if (Visible(TemporaryNameOf(destination, n)))
          before.insert(TemporaryNameOf(destination, n));
    std::optional<RunningProgram> product = StartLingeringProduct(8);
    ASSERT_TRUE(product);
    std::optional<RunningProgram> run = scenario->Start("/Silent");
    ASSERT_TRUE(run);
    // Staged while the product's program runs on (under a name that was
    // free before the run); then every such name is taken.
    std::vector<std::string> staged(destinations.size());
    ASSERT_TRUE(WaitUntil(
        [&] {
          bool all = true;
          for (std::size_t i = 0; i < destinations.size(); ++i) {
            for (int n = 0; n < 10 && staged[i].empty(); ++n) {
              const std::string name = TemporaryNameOf(destinations[i], n);
              if (!before.count(name) && Visible(name)) staged[i] = name;
            }
            all = all && !staged[i].empty();
          }
          return all;
        },
        30000));
    std::string command = "/bin/sh -c \"";
    for (std::size_t i = 0; i < destinations.size(); ++i) {
      const std::string taker = ".taker" + std::to_string(i);
      command += links ? "ln -s " + Relative(bin, outside + "\\victim.dll") + " " + taker
                       : "printf foreign > " + taker;
      command += " && mv -f " + taker + " " + NameOf(staged[i]) + " && ";
    }
    command += "touch taken.flag\"";
    ASSERT_TRUE(StartUnix(command, bin));
    ASSERT_TRUE(WaitUntil([&] { return Visible(bin + "\\taken.flag"); }, 30000));
    EXPECT_EQ(run->WaitForExitWithoutBox(60000), 2u);
    product->WaitForExit(30000);

    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ReadFileBytes(destinations[i]), "old " + std::to_string(i + 1)) << i;
    EXPECT_EQ(ReadFileBytes(outside + "\\victim.dll"), "victim");
    EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), "2");
    const std::string record = RecordText();
    EXPECT_NE(record.find("another file has taken the staged file's name (1006)"),
              std::string::npos);
    EXPECT_NE(record.find("nothing was changed"), std::string::npos);
    // The flag goes last: once it is gone, no taken name is left to be
    // counted among the names in use before the next run.
    std::string cleanup = "/bin/sh -c \"rm -f";
    for (const std::string& name : staged) cleanup += " " + NameOf(name);
    ASSERT_TRUE(StartUnix(cleanup + " && rm -f taken.flag\"", bin));
    ASSERT_TRUE(WaitUntil([&] { return !Visible(bin + "\\taken.flag"); }, 30000));
  }
}

// A product that saves one of its files for a while after its window closed:
// the run waits for its program to end, so the patch's bytes end in place;
// one that runs on too long ends the run with exit code 3, nothing changed.
TEST_F(PlantedLinks, AProductThatSavesAfterItsWindowClosedIsWaitedFor) {
  const struct {
    int seconds;
    DWORD exitCode;
    const char* saved;
    const char* level;
  } rows[] = {{6, 0, "new 1", "3"}, {25, 3, "saved by the product", "2"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    WriteFileBytes(destinations[0], "old 1");
    WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
    std::optional<RunningProgram> product = StartLingeringProduct(row.seconds, destinations[0]);
    ASSERT_TRUE(product);
    EXPECT_EQ(scenario->RunSilently(), row.exitCode);
    // Its saves replace the file by name, which for a moment leaves no file
    // under Wine: it is read once the program has ended.
    product->Kill();
    product->WaitForExit(30000);
    EXPECT_EQ(ReadFileBytes(destinations[0]), row.saved);
    EXPECT_EQ(ReadProductValue("Kovra.ini", "PTNO"), row.level);
    if (row.exitCode == 3) {
      EXPECT_NE(RecordText().find("the program of product window \"KOVRA\" did not end"),
                std::string::npos);
    }
  }
}

// docs/security.md: a run record replaced by a link is not written through it.
TEST_F(PlantedLinks, ARecordReplacedByALinkIsNeitherAppendedToNorCreated) {
  const std::string folder = WindowsDirectory() + "\\Logs\\kvrPatch";
  const std::string record = folder + "\\kvrPatch.log";
  ASSERT_TRUE(MakeFolders(folder));
  const std::string kept = record + ".kept";
  MoveFileExA(record.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING);

  ASSERT_TRUE(WriteFileBytes(outside + "\\target.log", "outside\r\n"));
  ASSERT_TRUE(PlantSymbolicLink(record, outside + "\\target.log"));
  EXPECT_EQ(scenario->RunSilently(), 0u);
  EXPECT_EQ(ReadFileBytes(outside + "\\target.log"), "outside\r\n");
  ASSERT_TRUE(RemoveLink(record, outside + "\\target.log"));

  ASSERT_TRUE(PlantSymbolicLink(record, outside + "\\none.log"));
  WriteFileBytes(destinations[0], "old 1");  // the same patch once more
  WriteProductInfo("Kovra.ini", {Enc("VERSION", "10.0"), Enc("PLATFORM", "x86"), Enc("PTNO", "2"),
                                 Enc("ORSA_INST", kOrsaNotInstalled), Enc("DIR", installDir)});
  EXPECT_EQ(scenario->RunSilently(), 0u);
  EXPECT_FALSE(ReadFileBytes(outside + "\\none.log")) << "made through a dangling link";
  ASSERT_TRUE(RemoveLink(record, outside + "\\none.log"));

  ExpectFilesReplaced();
  MoveFileExA(kept.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace
}  // namespace kvr::e2e
