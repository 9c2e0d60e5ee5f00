// SettingsLoader on the fake PC: realistic settings files
// written with the tool's own encoder into C:\patch\kvrIni.ini (beside the
// fake module C:\patch\kvrPatch.exe) and C:\WINDOWS\<product>.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "EncodedIni.h"
#include "FakePlatform.h"
#include "base/MessageCatalogue.h"
#include "settings/ProductInfo.h"
#include "settings/SettingsLoader.h"

namespace kvr {
namespace {

using testing::Enc;
using testing::EncodedIniText;
using testing::IniEntry;
using testing::Raw;

// Drives SettingsLoader against a fake platform and checks how it fills a RunContext from an
// encoded patch description and the product's install information. The fixture keeps two editable
// entry lists, install_ and license_. Save writes them out as files, and then Load runs the loader
// with a fresh message catalogue. Tests change those lists with Set and Remove, reset context_
// between cases, and compare record fields and the returned Outcome. Reads turns the fake
// profile's log into an ordered list of section and key names, so tests can see which keys were
// read and where reading stopped.
constexpr char kPatchIni[] = "C:\\patch\\kvrIni.ini";
constexpr char kKovraIni[] = "C:\\WINDOWS\\Kovra.ini";
// Held as std::string so the expected name can be compared with context_ fields and its byte
// length checked.
const std::string kOrsaCreator = kOrsaCreatorName;

// Compares byte by byte after toupper on each byte. Strings of different length never match,
// because the four-iterator std::equal checks both ranges.
bool SameKey(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::toupper(x) == std::toupper(y);
  });
}

// Replaces the entry of that key (any letter case) or appends it.
void Set(std::vector<IniEntry>& entries, IniEntry entry) {
  // Only the first matching entry is replaced. With "ptno" present, Set(Enc("PTNO", ...))
  // overwrites it in place, so the key's position in the file stays the same.
  for (IniEntry& e : entries)
    if (SameKey(e.key, entry.key)) {
      e = std::move(entry);
      return;
    }
  entries.push_back(std::move(entry));
}
// Drops every entry whose key matches in any letter case, so Remove(install_, "MODULE_TYPE") also
// removes the "Module_Type" written by the constructor.
void Remove(std::vector<IniEntry>& entries, const std::string& key) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const IniEntry& e) { return SameKey(e.key, key); }),
                entries.end());
}

// Each test owns one fake PC. Its files, process settings and profile log persist across the cases
// of a loop unless a case resets them.
class SettingsLoaderTest : public ::testing::Test {
 protected:
  // Default patch: two files, one registry line, and both a Shift JIS and an English module name.
  // FILE2 and PTNO are spelled in other cases here, so loading relies on case-blind key lookup.
  SettingsLoaderTest() {
    // Mixed letter case in key names, as authoring tools write them.
    install_ = {
        Enc("TARGET", "0"),
        Enc("Module_Type", "0"),
        Enc("MODULE_NM", fake::Sjis("KOVRA 修正パッチ 3")),
        Enc("MODULE_NM_E", "KOVRA Patch 3"),
        Enc("VERSION", "V80"),
        Enc("VERSION_DISP", "Version 8.0"),
        Enc("SPNO64", "1"),
        Enc("ptno", "3"),
        Enc("FILES", "2"),
        Enc("FILE1", "0,kvr.exe,bin\\kvr.exe"),
        Enc("File2", "1,kvrcore.dll,bin\\kvrcore.dll"),
        Enc("REGISTRIES", "1"),
        Enc("REGISTRY1",
            "0,HKEY_LOCAL_MACHINE,SOFTWARE\\Kovra\\Studio,InstallPath,C:\\Program Files\\Kovra"),
    };
    // Install information with a level, PTNO 2, that differs from the patch's 3, so the tests can
    // tell which file a value came from.
    license_ = {
        Enc("VERSION", "V80"),
        Enc("PLATFORM", "x64"),
        Enc("SPNO64", "1"),
        Enc("PTNO", "2"),
        Enc("ORSA_INST", fake::Sjis("ORSA未インストール")),
        Enc("DIR", "C:\\Program Files\\Kovra"),
    };
  }

  // The product's file; without any LICENSE value, without the section.
  void SaveProduct(const std::string& path = kKovraIni) {
    // SETUP holds a decoy DIR and HISTORY a decoy PTNO 99. installDir and productPtNo must come
    // from LICENSE, not from these.
    std::vector<testing::IniSection> sections = {
        {"SETUP", {Raw("Language", "1041"), Enc("DIR", "C:\\wrong")}}};
    // Clearing license_ therefore tests a product file with no LICENSE section at all, not an
    // empty section.
    if (!license_.empty()) sections.push_back({"LICENSE", license_});
    sections.push_back({"HISTORY", {Enc("PTNO", "99")}});
    pc_.files.put(path, EncodedIniText(sections));
  }
  void SavePatch() {
    // INSTALL_OLD carries TARGET 2 as a decoy. The loader must read the "Install" section, matched
    // case-blind as INSTALL, not this one.
    pc_.files.put(kPatchIni, EncodedIniText({{"GENERAL", {Raw("Comment", "; made by kvrPack")}},
                                             {"Install", install_},
                                             {"INSTALL_OLD", {Enc("TARGET", "2")}}}));
  }
  void Save() {
    SavePatch();
    SaveProduct();
  }
  // The catalogue is built from pc_.messages on each call, so changes to the fake messages between
  // loads take effect.
  Outcome Load() {
    MessageCatalogue catalogue(pc_.messages);
    // Returns whatever Outcome SettingsLoader yields; context_ keeps whatever it filled even on
    // failure, which several tests inspect.
    return SettingsLoader(context_, pc_.platform, catalogue);
  }
  Outcome SaveAndLoad() {
    Save();
    return Load();
  }
  // "SECTION KEY" of every profile read, in order.
  std::vector<std::string> Reads() const {
    // Only lines starting with "read " count; writes and other log entries are skipped.
    std::vector<std::string> out;
    for (const std::string& line : pc_.profile.log()) {
      if (line.rfind("read ", 0) != 0) continue;
      // The section starts after "read " at index 5, and the key starts after the next space. The
      // substring ends at the space after the key, so "read INSTALL TARGET path" becomes "INSTALL
      // TARGET".
      const std::size_t section = 5, key = line.find(' ', section) + 1;
      out.push_back(line.substr(section, line.find(' ', key) - section));
    }
    return out;
  }

  // The fake machine: files, profile log, process settings such as module path, UI language and
  // Windows directory, plus the other services handed to the loader.
  fake::FakePlatform pc_;
  RunContext context_;
  // Entries of the patch's INSTALL section; rewritten to disk on every Save.
  std::vector<IniEntry> install_;
  std::vector<IniEntry> license_;
};

// --- A good load --------------------------------------------------------------

TEST_F(SettingsLoaderTest, FillsTheRecordFromBothFiles) {
  // Both files exist, so the record combines INSTALL values with LICENSE values.
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.toolDir, "C:\\patch");
  EXPECT_EQ(context_.patchIniPath, "C:\\patch\\kvrIni.ini");
  EXPECT_EQ(context_.target, "0");
  EXPECT_EQ(context_.moduleType, 0);
  EXPECT_EQ(context_.moduleName, "KOVRA Patch 3");
  EXPECT_EQ(context_.version, "V80");
  EXPECT_EQ(context_.versionDisp, "Version 8.0");
  EXPECT_EQ(context_.spNo, 1);
  EXPECT_EQ(context_.ptNo, 3);
  EXPECT_EQ(context_.fileCount, 2);
  ASSERT_EQ(context_.files.size(), 2u);
  EXPECT_EQ(context_.files[0].mode, "0");
  EXPECT_EQ(context_.files[0].sourceName, "kvr.exe");
  // Relative destinations are joined to the LICENSE DIR with one backslash.
  EXPECT_EQ(context_.files[0].destPath, "C:\\Program Files\\Kovra\\bin\\kvr.exe");
  EXPECT_EQ(context_.files[1].mode, "1");
  EXPECT_EQ(context_.files[1].sourceName, "kvrcore.dll");
  EXPECT_EQ(context_.files[1].destPath, "C:\\Program Files\\Kovra\\bin\\kvrcore.dll");
  EXPECT_EQ(context_.registryCount, 1);
  ASSERT_EQ(context_.registries.size(), 1u);
  const RegistryEntry& r = context_.registries[0];
  EXPECT_EQ(r.mode, "0");
  EXPECT_EQ(r.hive, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(r.keyPath, "SOFTWARE\\Kovra\\Studio");
  EXPECT_EQ(r.valueName, "InstallPath");
  EXPECT_EQ(r.valueData, "C:\\Program Files\\Kovra");

  EXPECT_EQ(context_.productIniPath, kKovraIni);
  // TARGET 0 selects the Kovra product name regardless of the INSTALL module name.
  EXPECT_EQ(context_.productName, "KOVRASTUDIO");
  EXPECT_EQ(context_.productVersion, "V80");
  EXPECT_EQ(context_.platform, "x64");
  EXPECT_EQ(context_.productSpNo, 1);
  EXPECT_EQ(context_.productPtNo, 2);
  EXPECT_EQ(context_.orsaInst, fake::Sjis("ORSA未インストール"));
  EXPECT_EQ(context_.installDir, "C:\\Program Files\\Kovra");
}

TEST_F(SettingsLoaderTest, ReadsInTheirFixedOrder) {
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  // Keys are requested in upper case and in this exact order. RESTART_REPLACE and REVERTIBLE are
  // read even though the patch lacks them, and MODULE_NM_E stands third because the default UI
  // language is not 1041.
  const std::vector<std::string> expected = {"INSTALL TARGET",       "INSTALL MODULE_TYPE",
                                             "INSTALL MODULE_NM_E",  "INSTALL VERSION",
                                             "INSTALL VERSION_DISP", "INSTALL SPNO64",
                                             "INSTALL PTNO",         "INSTALL RESTART_REPLACE",
                                             "INSTALL REVERTIBLE",   "INSTALL FILES",
                                             "INSTALL FILE1",        "INSTALL FILE2",
                                             "INSTALL REGISTRIES",   "INSTALL REGISTRY1",
                                             "LICENSE VERSION",      "LICENSE PLATFORM",
                                             "LICENSE SPNO64",       "LICENSE PTNO",
                                             "LICENSE ORSA_INST",    "LICENSE DIR"};
  EXPECT_EQ(Reads(), expected);
  // Every logged line, read or not, must name the file of its section: INSTALL lines the patch
  // file, all others the product file.
  for (const std::string& line : pc_.profile.log()) {
    const bool install = line.find(" INSTALL ") != std::string::npos;
    EXPECT_NE(line.find(install ? kPatchIni : kKovraIni), std::string::npos) << line;
  }
}

// --- The module name by UI language --------------------------------------------

TEST_F(SettingsLoaderTest, ModuleNameFollowsTheUiLanguage) {
  struct Case {
    std::uint16_t language;
    std::string moduleName;
    const char* keyRead;
  };
  // Only 1041 and 1033 choose a name key. Any other language reads neither key and leaves the name
  // empty, yet the load still succeeds.
  const Case cases[] = {
      {1041, fake::Sjis("KOVRA 修正パッチ 3"), "INSTALL MODULE_NM"},
      {1033, "KOVRA Patch 3", "INSTALL MODULE_NM_E"},
      {2057, "", nullptr},
      {1031, "", nullptr},
      {0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    pc_.process.uiLanguage = c.language;
    // Each case starts from a fresh record and an empty log, so reads[2] refers to this load only.
    context_ = RunContext();
    pc_.profile.clearLog();
    ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
    EXPECT_EQ(context_.moduleName, c.moduleName);
    const auto reads = Reads();
    const int nameReads =
        static_cast<int>(std::count_if(reads.begin(), reads.end(), [](const std::string& r) {
          return r.rfind("INSTALL MODULE_NM", 0) == 0;
        }));
    EXPECT_EQ(nameReads, c.keyRead ? 1 : 0);
    if (c.keyRead) {
      // The name read comes right after TARGET and MODULE_TYPE, as in the fixed order.
      EXPECT_EQ(reads[2], c.keyRead);
    }
  }
}

// --- The tool's folder and the patch description -------------------------------

TEST_F(SettingsLoaderTest, MissingPatchDescriptionIsUnusableWithEmptyModuleName) {
  // Only the product file exists; no patch file is written at C:\patch.
  SaveProduct();
  EXPECT_EQ(Load(), Outcome::kSettingsUnusable);
  EXPECT_TRUE(context_.moduleName.empty());
  EXPECT_EQ(context_.patchIniPath, kPatchIni);
  // No key is read at all, so the product file is never consulted either.
  EXPECT_TRUE(Reads().empty());
}

TEST_F(SettingsLoaderTest, MissingModulePathIsUnusable) {
  Save();
  // With no module path the tool folder cannot be found, and loading stops before any read.
  pc_.process.modulePath.reset();
  EXPECT_EQ(Load(), Outcome::kSettingsUnusable);
  EXPECT_TRUE(Reads().empty());
  EXPECT_TRUE(context_.toolDir.empty());
}

TEST_F(SettingsLoaderTest, ToolFolderIsNotCutInsideAShiftJisCharacter) {
  pc_.useJapanese();
  // "ソ" is 83 5C: its trail byte has the backslash's value.
  const std::string folder = "C:\\" + fake::Sjis("ソフト");
  struct Case {
    std::string modulePath;
    std::string toolDir;
  };
  // Each module path hides a byte equal to a backslash inside a double-byte character. The tool
  // folder must end at the last real separator.
  const Case cases[] = {
      {folder + "\\kvrPatch.exe", folder},
      // "表" (95 5C) in the executable's name: a byte walk would cut there.
      {"C:\\kvr\\" + fake::Sjis("表") + ".exe", "C:\\kvr"},
      {folder + "\\" + fake::Sjis("表ソ") + ".exe", folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolDir);
    context_ = RunContext();
    pc_.process.modulePath = c.modulePath;
    // A patch with only TARGET 1 keeps the load simple: no file or registry lists are needed for
    // success.
    install_.clear();
    Set(install_, Enc("TARGET", "1"));
    // The patch is written only under the expected folder, so a wrongly cut folder would find no
    // patch and fail.
    pc_.files.put(c.toolDir + "\\kvrIni.ini", EncodedIniText({{"INSTALL", install_}}));
    SaveProduct();
    EXPECT_EQ(Load(), Outcome::kSuccess);
    EXPECT_EQ(context_.toolDir, c.toolDir);
    EXPECT_EQ(context_.patchIniPath, c.toolDir + "\\kvrIni.ini");
  }
}

// No patch file is saved and the path has no separator. The folder is empty and the patch path
// becomes just the backslash and file name, which does not exist.
TEST_F(SettingsLoaderTest, ModulePathWithoutBackslashGivesEmptyToolDir) {
  pc_.process.modulePath = "kvrPatch.exe";
  EXPECT_EQ(Load(), Outcome::kSettingsUnusable);
  EXPECT_TRUE(context_.toolDir.empty());
  EXPECT_EQ(context_.patchIniPath, "\\kvrIni.ini");
}

TEST_F(SettingsLoaderTest, PatchIniPathOver259IsUnusable) {
  for (std::size_t toolDirLength : {248u, 249u}) {
    SCOPED_TRACE(toolDirLength);
    context_ = RunContext();
    // "C:\" plus 245 or 246 letters gives a folder of 248 or 249 characters. Adding the 11
    // characters of "\kvrIni.ini" gives 259, which is accepted, or 260, which is rejected.
    const std::string toolDir = "C:\\" + std::string(toolDirLength - 3, 'd');
    pc_.process.modulePath = toolDir + "\\k.exe";
    const std::string ini = toolDir + "\\kvrIni.ini";
    pc_.files.put(ini, EncodedIniText({{"INSTALL", install_}}));
    SaveProduct();
    if (ini.size() <= 259) {
      EXPECT_EQ(Load(), Outcome::kSuccess);
      EXPECT_EQ(context_.patchIniPath, ini);
    } else {
      EXPECT_EQ(Load(), Outcome::kSettingsUnusable);
      // When the path would exceed 259, the field stays empty instead of holding a truncated path.
      EXPECT_TRUE(context_.patchIniPath.empty()) << "never a cut path";
    }
  }
}

// --- Numbers -------------------------------------------------------------------

TEST_F(SettingsLoaderTest, NumbersFollowTheSignedDecimalRule) {
  struct Case {
    IniEntry entry;
    std::int32_t moduleType;
  };
  // Leading spaces are skipped, and digits stop at the first non-digit. No digits read as 0.
  // Out-of-range values saturate at the int32 limits, and a value that is not encoded reads as 0.
  const Case cases[] = {
      {Enc("MODULE_TYPE", "1"), 1},
      {Enc("MODULE_TYPE", " 1"), 1},
      {Enc("MODULE_TYPE", "1a"), 1},
      {Enc("MODULE_TYPE", "a1"), 0},
      {Enc("MODULE_TYPE", "-7"), -7},
      {Enc("MODULE_TYPE", "99999999999"), 2147483647},
      {Enc("MODULE_TYPE", "-99999999999"), -2147483647 - 1},
      {Enc("MODULE_TYPE", ""), 0},
      {Raw("MODULE_TYPE", "1"), 0},  // not encoded: does not decode
      {Raw("MODULE_TYPE", ""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.value);
    context_ = RunContext();
    // install_ is not restored, so each case overwrites the MODULE_TYPE left by the one before.
    Set(install_, c.entry);
    ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
    EXPECT_EQ(context_.moduleType, c.moduleType);
  }
  // Missing keys read as 0 for the module type and both levels, with success.
  context_ = RunContext();
  Remove(install_, "MODULE_TYPE");
  Remove(install_, "SPNO64");
  Remove(install_, "PTNO");
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.moduleType, 0);
  EXPECT_EQ(context_.spNo, 0);
  EXPECT_EQ(context_.ptNo, 0);
}

// --- The file list -------------------------------------------------------------

TEST_F(SettingsLoaderTest, MissingOrEmptyCountsAndLevelsReadAs0) {
  // install_ is not restored between keys, so each key keeps its last case, an encoded "0". Later
  // loads therefore run with FILES and REGISTRIES at 0.
  for (const char* key : {"FILES", "REGISTRIES", "PTNO", "SPNO64"}) {
    for (const std::vector<IniEntry>& present :
         {std::vector<IniEntry>{}, {Raw(key, "")}, {Enc(key, "")}, {Enc(key, "0")}}) {
      SCOPED_TRACE(std::string(key) + (present.empty() ? " missing" : "=" + present[0].value));
      context_ = RunContext();
      Remove(install_, key);
      for (const IniEntry& e : present) Set(install_, e);
      ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
      // The key's first letter picks the field: F for fileCount, R for registryCount, P for ptNo,
      // otherwise SPNO64's spNo.
      EXPECT_EQ(key[0] == 'F'   ? context_.fileCount
                : key[0] == 'R' ? context_.registryCount
                : key[0] == 'P' ? context_.ptNo
                                : context_.spNo,
                0);
    }
  }
  // Holds because FILES was left at "0" by its own loop, so the later loads built no file list.
  EXPECT_TRUE(context_.files.empty());
}

// A count or level that is there but cannot be read exactly would make a
// damaged patch report success: it ends the load instead, in the patch
// description and in the install information alike.
TEST_F(SettingsLoaderTest, UnreadableCountsAndLevelsGive2) {
  struct Case {
    const char* key;
    bool count;
  };
  // Unlike MODULE_TYPE, counts and levels reject trailing junk, overflow, a lone space and
  // undecodable text instead of reading them leniently.
  auto values = [](const char* key) {
    return std::vector<IniEntry>{Raw(key, "5"),           Enc(key, "two"), Enc(key, "3x"),
                                 Enc(key, "99999999999"), Enc(key, " "),   Raw(key, "TPP)x")};
  };
  for (const Case c : {Case{"FILES", true}, Case{"REGISTRIES", true}, Case{"PTNO", false},
                       Case{"SPNO64", false}}) {
    std::vector<IniEntry> bad = values(c.key);
    // A negative value is bad only for counts; levels accept it, as the end of this test shows.
    if (c.count) bad.push_back(Enc(c.key, "-1"));
    for (const IniEntry& e : bad) {
      SCOPED_TRACE(std::string(c.key) + "=" + e.value);
      context_ = RunContext();
      // The bad value is undone before the next case so each case changes only one key.
      auto savedInstall = install_;
      Set(install_, e);
      EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
      install_ = savedInstall;
      // Counts exist only in the patch. Levels are also tried in LICENSE, where SPNO64 and PTNO
      // are read too.
      if (c.count) continue;
      context_ = RunContext();
      auto savedLicense = license_;
      Set(license_, e);
      EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable) << "in the install information";
      license_ = savedLicense;
    }
  }
  context_ = RunContext();
  Set(install_, Enc("PTNO", "-4"));  // a level may be negative
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.ptNo, -4);
}

TEST_F(SettingsLoaderTest, HugeCountWithoutKeysEndsAtTheFirstMissingKey) {
  for (const char* key : {"FILES", "REGISTRIES"}) {
    SCOPED_TRACE(key);
    context_ = RunContext();
    pc_.profile.clearLog();
    // A patch with nothing but TARGET and the huge count: the first list key it needs is missing.
    install_ = {Enc("TARGET", "0"), Enc(key, "2147483647")};
    EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
    const auto reads = Reads();
    const std::string first = std::string("INSTALL ") + (key[0] == 'F' ? "FILE1" : "REGISTRY1");
    EXPECT_EQ(reads.back(), first) << "nothing read after the first missing key";
    // Zero capacity shows the loader did not reserve storage from the count before reading
    // entries.
    EXPECT_EQ(context_.files.capacity(), 0u) << "nothing allocated for the count";
    EXPECT_EQ(context_.registries.capacity(), 0u);
  }
  // After the REGISTRIES pass the count itself was kept in the record before the list failed.
  EXPECT_EQ(context_.registryCount, 2147483647);
}

TEST_F(SettingsLoaderTest, MissingFileKeyWithinTheCountIsUnusableKeepingEarlierEntries) {
  // FILE3 exists but FILE2 does not. Reading stops at FILE2 and never gets to FILE3.
  Set(install_, Enc("FILES", "3"));
  Set(install_, Enc("FILE3", "0,c.dll,c.dll"));
  Remove(install_, "FILE2");
  EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
  ASSERT_EQ(context_.files.size(), 1u);
  // The product file is joined only after both lists, so the entry read before the failure keeps
  // its relative path.
  EXPECT_EQ(context_.files[0].destPath, "bin\\kvr.exe")
      << "still relative: the install information was not reached";
  EXPECT_TRUE(context_.registries.empty());
  EXPECT_TRUE(context_.productIniPath.empty());
}

TEST_F(SettingsLoaderTest, KeysBeyondTheCountAreIgnored) {
  // With FILES 2 and REGISTRIES 1, these keys are never read, so even an unparsable REGISTRY2 does
  // no harm.
  Set(install_, Enc("FILE3", "0,c.dll,c.dll"));
  Set(install_, Enc("REGISTRY2", "garbage"));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.files.size(), 2u);
  EXPECT_EQ(context_.registries.size(), 1u);
}

TEST_F(SettingsLoaderTest, FileLinesSplitAtCommas) {
  struct Case {
    std::string line;
    const char* mode;
    const char* source;
    const char* dest;
  };
  // Runs of commas act as one separator and leading or trailing commas are ignored. Spaces stay
  // inside fields, and fields after the third are dropped.
  const Case cases[] = {
      {"0,a.dll,bin\\a.dll", "0", "a.dll", "bin\\a.dll"},
      {"0,,a.dll,bin\\a.dll", "0", "a.dll", "bin\\a.dll"},
      {",,0,a.dll,,,bin\\a.dll,,", "0", "a.dll", "bin\\a.dll"},
      {"0, a.dll,bin\\a.dll", "0", " a.dll", "bin\\a.dll"},
      {"0,a.dll,bin\\a.dll,extra,more", "0", "a.dll", "bin\\a.dll"},
      {"1,a b.dll,sub dir\\a b.dll", "1", "a b.dll", "sub dir\\a b.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    context_ = RunContext();
    Set(install_, Enc("FILES", "1"));
    Set(install_, Enc("FILE1", c.line));
    ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
    ASSERT_EQ(context_.files.size(), 1u);
    EXPECT_EQ(context_.files[0].mode, c.mode);
    EXPECT_EQ(context_.files[0].sourceName, c.source);
    EXPECT_EQ(context_.files[0].destPath, std::string("C:\\Program Files\\Kovra\\") + c.dest);
  }
}

TEST_F(SettingsLoaderTest, BadFileLinesGive2) {
  // Any case here fails the load before an entry is stored, so files stays empty.
  const std::vector<IniEntry> cases = {
      Enc("FILE1", "0,a.dll"),  // two fields
      Enc("FILE1", "0"),        // one field
      Enc("FILE1", ",,,"),      // commas alone
      Enc("FILE1", ""),         // encoded empty
      Enc("FILE1", std::string("\0"
                               "0,a,b",
                               6)),                  // 0 byte first
      Enc("FILE1", std::string(256, 'm') + ",a,b"),  // 260 decoded
      Raw("FILE1", ""),
      Raw("FILE1", "0,a.dll,bin\\a.dll"),  // not encoded
      Raw("FILE1", "TPP"),                 // odd length
      Raw("FILE1", "TPPK"),                // check character wrong
      Raw("FILE1", "T\x01\x02)"),          // outside the table, check wrong
  };
  for (const IniEntry& e : cases) {
    SCOPED_TRACE(e.value);
    context_ = RunContext();
    Set(install_, e);
    EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
    EXPECT_TRUE(context_.files.empty());
  }
}

TEST_F(SettingsLoaderTest, FileLineOf259CharactersIsAccepted) {
  Set(install_, Enc("FILES", "1"));
  // 255 + 4 = 259 decoded characters, the widest line accepted. The 256 case of the bad lines
  // makes 260 and fails.
  Set(install_, Enc("FILE1", std::string(255, 'm') + ",a,b"));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.files[0].mode.size(), 255u);
}

TEST_F(SettingsLoaderTest, ZeroByteInsideAFileLineEndsIt) {
  Set(install_, Enc("FILES", "1"));
  // Nineteen bytes with a zero byte after "a.dll". Only the text before the zero is parsed, so the
  // trailing fields never count.
  Set(install_, Enc("FILE1", std::string("0,a.dll,a.dll\0,x,y", 19)));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.files[0].destPath, "C:\\Program Files\\Kovra\\a.dll");
}

// --- The registry list ---------------------------------------------------------

TEST_F(SettingsLoaderTest, BadRegistryLinesGive2) {
  // Mode, hive and value name each accept 254 characters and reject 255.
  const std::string w254(254, 'w'), w255(255, 'w');
  struct Case {
    std::string line;
    Outcome outcome;
  };
  // Empty fields collapse as in file lines. "0,HKLM," (7) plus 499 letters plus ",V,D" (4) is 510
  // bytes and passes; 500 letters make 511 and fail.
  const Case cases[] = {
      {"0,HKLM,Key,Value", Outcome::kSettingsUnusable},  // four fields
      {",,,,", Outcome::kSettingsUnusable},
      {"0,,,,HKLM,,Key,,Value,,Data", Outcome::kSuccess},
      {w254 + ",HKLM,Key,Value,Data", Outcome::kSuccess},
      {w255 + ",HKLM,Key,Value,Data", Outcome::kSettingsUnusable},  // mode wider than 255
      {"0," + w254 + ",Key,Value,Data", Outcome::kSuccess},
      {"0," + w255 + ",Key,Value,Data", Outcome::kSettingsUnusable},
      {"0,HKLM,Key," + w254 + ",Data", Outcome::kSuccess},
      {"0,HKLM,Key," + w255 + ",Data", Outcome::kSettingsUnusable},
      // 510 plain bytes is the most a 1023-character read carries.
      {"0,HKLM," + std::string(499, 'k') + ",V,D", Outcome::kSuccess},
      {"0,HKLM," + std::string(500, 'k') + ",V,D", Outcome::kSettingsUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40) + "... " + std::to_string(c.line.size()));
    context_ = RunContext();
    // Only REGISTRY1 changes; REGISTRIES stays 1 from the fixture.
    Set(install_, Enc("REGISTRY1", c.line));
    EXPECT_EQ(SaveAndLoad(), c.outcome);
    EXPECT_EQ(context_.registries.size(), c.outcome == Outcome::kSuccess ? 1u : 0u);
  }
}

TEST_F(SettingsLoaderTest, RegistryLineOfFiveFieldsIsStoredWhole) {
  Set(install_, Enc("REGISTRIES", "2"));
  // Seven fields: the value data takes the fifth and the rest are dropped. Spaces around the value
  // name are kept.
  Set(install_, Enc("REGISTRY2", "1,HKEY_CURRENT_USER,Software\\Kovra, Name ,a,b,c"));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  ASSERT_EQ(context_.registries.size(), 2u);
  const RegistryEntry& r = context_.registries[1];
  EXPECT_EQ(r.mode, "1");
  EXPECT_EQ(r.hive, "HKEY_CURRENT_USER");
  EXPECT_EQ(r.keyPath, "Software\\Kovra");
  EXPECT_EQ(r.valueName, " Name ");
  EXPECT_EQ(r.valueData, "a");
}

TEST_F(SettingsLoaderTest, MissingRegistryKeyIsUnusableKeepingWhatWasRead) {
  // Only REGISTRY1 exists, so the second read fails after the first entry and both files are
  // stored.
  Set(install_, Enc("REGISTRIES", "2"));
  EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
  EXPECT_EQ(context_.files.size(), 2u);
  EXPECT_EQ(context_.registries.size(), 1u);
}

// --- Text fields at and over their widths --------------------------------------

TEST_F(SettingsLoaderTest, InstallTextsOverTheirWidthFallBackToEmpty) {
  for (const char* key : {"MODULE_NM_E", "VERSION", "VERSION_DISP"}) {
    for (std::size_t length : {259u, 260u}) {
      SCOPED_TRACE(std::string(key) + " " + std::to_string(length));
      context_ = RunContext();
      Set(install_, Enc(key, std::string(length, 'v')));
      ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
      // The key picks the field. "MODULE_NM_E" has 'O' at index 1, and "VERSION_DISP" has '_' at
      // index 7; "VERSION" matches neither and maps to version.
      const std::size_t got = key[1] == 'O'   ? context_.moduleName.size()
                              : key[7] == '_' ? context_.versionDisp.size()
                                              : context_.version.size();
      // At 260 characters the text falls back to empty, but the load still succeeds.
      EXPECT_EQ(got, length == 259 ? 259u : 0u);
      // Resets the key to a short value so the next key's cases start from an ordinary patch.
      Set(install_, Enc(key, "x"));
    }
  }
}

TEST_F(SettingsLoaderTest, BadValuesFallBackToTheDefault) {
  // Each raw value fails to decode. VERSION_DISP then falls back to empty without failing the
  // load.
  const std::vector<IniEntry> cases = {
      Raw("VERSION_DISP", "hello"),
      Raw("VERSION_DISP", "KB K"),
      Raw("VERSION_DISP", "K%5"),
      Raw("VERSION_DISP", "\"TPP)\"x"),
      Raw("VERSION_DISP", "abcdefgh"),
      Raw("VERSION_DISP", std::string(2000, 'K')),
      Raw("VERSION_DISP", "\x83\x5C\x83\x5C"),
  };
  for (const IniEntry& e : cases) {
    SCOPED_TRACE(e.value.substr(0, 20));
    context_ = RunContext();
    Set(install_, e);
    ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
    EXPECT_TRUE(context_.versionDisp.empty());
  }
}

// --- TargetKind and the product install information ----------------------------

TEST_F(SettingsLoaderTest, TargetKindChoosesFileAndName) {
  struct Case {
    const char* target;
    std::uint16_t language;
    const char* file;
    std::string productName;
  };
  // TARGET "12" behaves like 0 and 1. Only TARGET 3 changes the product name with the UI language,
  // and only language 1041 gets the Japanese name.
  const Case cases[] = {
      {"0", 1033, "Kovra.ini", "KOVRASTUDIO"},
      {"1", 1041, "Kovra.ini", "KOVRASTUDIO"},
      {"12", 1033, "Kovra.ini", "KOVRASTUDIO"},
      {"2", 1033, "OrsaCreator.ini", kOrsaCreator},
      {"2", 1041, "OrsaCreator.ini", kOrsaCreator},
      {"3", 1033, "OrsaLogMng.ini", "OrsaLogMng"},
      {"3", 1041, "OrsaLogMng.ini", fake::Sjis("ログ情報管理ソフト")},
      {"3", 2057, "OrsaLogMng.ini", "OrsaLogMng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.language));
    context_ = RunContext();
    pc_.process.uiLanguage = c.language;
    // The code page follows the language, so Japanese cases also run with Shift JIS text handling.
    pc_.process.codePage = c.language == 1041 ? 932 : 1252;
    Set(install_, Enc("TARGET", c.target));
    // All three product files are removed first, so only the file chosen by this case exists.
    for (const char* other : {"Kovra.ini", "OrsaCreator.ini", "OrsaLogMng.ini"})
      pc_.files.remove((std::string("C:\\WINDOWS\\") + other).c_str());
    SavePatch();
    SaveProduct(std::string("C:\\WINDOWS\\") + c.file);
    ASSERT_EQ(Load(), Outcome::kSuccess);
    EXPECT_EQ(context_.productIniPath, std::string("C:\\WINDOWS\\") + c.file);
    EXPECT_EQ(context_.productName, c.productName);
  }
  EXPECT_EQ(kOrsaCreator, fake::Sjis("インストーラ生成ソフト"));
  // The expected creator name is 22 bytes of Shift JIS text.
  EXPECT_EQ(kOrsaCreator.size(), 22u);
}

TEST_F(SettingsLoaderTest, InvalidTargetKindIsUnusableAfterBothLists) {
  // Only an encoded value that is exactly one of the accepted forms selects a product; a leading
  // space, zero byte, or raw value does not.
  const std::vector<IniEntry> cases = {
      Enc("TARGET", "4"),
      Enc("TARGET", ""),
      Enc("TARGET", " 0"),
      Enc("TARGET", "a"),
      Enc("TARGET", "/"),
      Raw("TARGET", "0"),
      Raw("TARGET", ""),
      Enc("TARGET", std::string("\0"
                                "0",
                                2)),
  };
  for (const IniEntry& e : cases) {
    SCOPED_TRACE(e.value);
    context_ = RunContext();
    Set(install_, e);
    EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
    EXPECT_EQ(context_.files.size(), 2u);
    EXPECT_EQ(context_.registries.size(), 1u);
    // An invalid TARGET is rejected only after both lists are read. The product path holds just
    // the Windows directory and a backslash, and no name is set.
    EXPECT_EQ(context_.productIniPath, "C:\\WINDOWS\\");
    EXPECT_TRUE(context_.productName.empty());
  }
  context_ = RunContext();
  // A missing TARGET fails the same way as an invalid one.
  Remove(install_, "TARGET");
  EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
}

TEST_F(SettingsLoaderTest, MissingProductFileIsNotInstalledNamingTheProduct) {
  // The product files are saved under C:\WINDOWS while the Windows directory points elsewhere, so
  // none is found.
  pc_.process.windowsDir = "D:\\WINNT";
  for (const char* target : {"0", "2", "3"}) {
    SCOPED_TRACE(target);
    context_ = RunContext();
    Set(install_, Enc("TARGET", target));
    EXPECT_EQ(SaveAndLoad(), Outcome::kNotInstalled) << "Kovra.ini is only in C:\\WINDOWS";
    // The path is built from the configured Windows directory, and the name is still filled before
    // the missing file is noticed.
    EXPECT_EQ(context_.productIniPath.view().substr(0, 9), "D:\\WINNT\\");
    EXPECT_FALSE(context_.productName.empty());
    // Values from the patch stay in the record when the product is not installed.
    EXPECT_EQ(context_.versionDisp, "Version 8.0");
  }
}

TEST_F(SettingsLoaderTest, WindowsDirectoryLeadsTheProductPath) {
  pc_.process.windowsDir = "D:\\WINNT";
  Save();
  // Save wrote Kovra.ini under C:\WINDOWS too, but only the copy in the configured directory is
  // used.
  SaveProduct("D:\\WINNT\\Kovra.ini");
  ASSERT_EQ(Load(), Outcome::kSuccess);
  EXPECT_EQ(context_.productIniPath, "D:\\WINNT\\Kovra.ini");
}

TEST_F(SettingsLoaderTest, RequiredLicenseValuesGive2) {
  struct Case {
    const char* name;
    std::function<void(std::vector<IniEntry>&)> change;
  };
  // Each change makes a required LICENSE value missing, empty, undecodable or too wide. VERSION
  // allows 254 characters and DIR 259.
  const Case cases[] = {
      {"VERSION missing", [](auto& l) { Remove(l, "VERSION"); }},
      {"VERSION encoded empty", [](auto& l) { Set(l, Enc("VERSION", "")); }},
      {"VERSION not decodable", [](auto& l) { Set(l, Raw("VERSION", "V80")); }},
      {"VERSION 255 characters", [](auto& l) { Set(l, Enc("VERSION", std::string(255, 'v'))); }},
      {"DIR missing", [](auto& l) { Remove(l, "DIR"); }},
      {"DIR encoded empty", [](auto& l) { Set(l, Enc("DIR", "")); }},
      {"DIR 260 characters", [](auto& l) { Set(l, Enc("DIR", std::string(260, 'd'))); }},
      {"no LICENSE section", [](auto& l) { l.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_ = RunContext();
    auto saved = license_;
    c.change(license_);
    EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
    // The product name is set from TARGET before LICENSE is read, so it survives the failure.
    EXPECT_EQ(context_.productName, "KOVRASTUDIO");
    license_ = saved;
  }
  context_ = RunContext();
  Set(license_, Enc("VERSION", std::string(254, 'v')));
  EXPECT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.productVersion.size(), 254u);
}

TEST_F(SettingsLoaderTest, OptionalLicenseValuesTakeTheirDefaults) {
  // Missing optional values default: PLATFORM to "x86", both levels to 0, ORSA_INST to empty.
  for (const char* key : {"PLATFORM", "SPNO64", "PTNO", "ORSA_INST"}) Remove(license_, key);
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.platform, "x86");
  EXPECT_EQ(context_.productSpNo, 0);
  EXPECT_EQ(context_.productPtNo, 0);
  EXPECT_TRUE(context_.orsaInst.empty());

  context_ = RunContext();
  Set(license_, Enc("PLATFORM", ""));  // the encoded empty text is not "missing"
  Set(license_, Raw("PTNO", ""));
  // LICENSE levels follow the same rules as patch levels: a raw empty reads as 0 and negatives are
  // kept.
  Set(license_, Enc("SPNO64", "-3"));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.platform, "");
  EXPECT_EQ(context_.productPtNo, 0);
  EXPECT_EQ(context_.productSpNo, -3);

  context_ = RunContext();
  // A PLATFORM over its width falls back to "x86", not to empty.
  Set(license_, Enc("PLATFORM", std::string(260, 'p')));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  EXPECT_EQ(context_.platform, "x86");
}

// --- Destinations --------------------------------------------------------------

TEST_F(SettingsLoaderTest, DestinationGetsExactlyOneAddedBackslash) {
  Set(license_, Enc("DIR", "C:\\Kovra\\"));
  ASSERT_EQ(SaveAndLoad(), Outcome::kSuccess);
  // The backslash is added even after a DIR that already ends with one, giving a doubled
  // separator. installDir keeps DIR unchanged.
  EXPECT_EQ(context_.files[0].destPath, "C:\\Kovra\\\\bin\\kvr.exe");
  EXPECT_EQ(context_.installDir, "C:\\Kovra\\");
}

TEST_F(SettingsLoaderTest, JoinedDestinationOver259IsUnusableNeverACutPath) {
  // 203 + 1 + 55 = 259 fits; with 56 the joined path would be 260.
  const std::string dir = "C:\\" + std::string(200, 'd');  // 203 characters
  Set(license_, Enc("DIR", dir));
  Set(install_, Enc("FILES", "2"));
  for (std::size_t relative : {55u, 56u}) {  // 203 + 1 + 55 = 259
    SCOPED_TRACE(relative);
    context_ = RunContext();
    Set(install_, Enc("FILE2", "0,b.dll," + std::string(relative, 'r')));
    const Outcome result = SaveAndLoad();
    ASSERT_EQ(context_.files.size(), 2u);
    if (relative == 55) {
      EXPECT_EQ(result, Outcome::kSuccess);
      EXPECT_EQ(context_.files[1].destPath.size(), 259u);
    } else {
      EXPECT_EQ(result, Outcome::kSettingsUnusable);
      // A destination that cannot be joined keeps its relative text, and the load reports
      // unusable.
      EXPECT_EQ(context_.files[1].destPath, std::string(relative, 'r')) << "left as read";
    }
  }
}

TEST_F(SettingsLoaderTest, InstallDirOf259LeavesNoRoomForTheBackslash) {
  // DIR of 259 leaves no room for the joining backslash. It fails as soon as a file must be
  // joined, yet DIR alone within 259 is accepted.
  Set(license_, Enc("DIR", std::string(259, 'd')));
  EXPECT_EQ(SaveAndLoad(), Outcome::kSettingsUnusable);
  context_ = RunContext();
  Set(install_, Enc("FILES", "0"));
  // With FILES 0 no join happens, so the same DIR loads successfully.
  EXPECT_EQ(SaveAndLoad(), Outcome::kSuccess) << "nothing to join without files";
}

// --- The edge ------------------------------------------------------------------

// Throws from the profile read of one key.
class ThrowingProfile : public Profile {
 public:
  // Wraps the fake profile and passes every read through except the named key, matched exactly by
  // case.
  ThrowingProfile(Profile& inner, std::string key, bool badAlloc)
      : inner_(inner), key_(std::move(key)), badAlloc_(badAlloc) {}
  // The loader requests upper-case names, so keys given here must be upper case to trigger.
  std::string read(const char* section, const char* key, const char* path) override {
    if (key_ == key) {
      if (badAlloc_) throw std::bad_alloc();
      throw std::runtime_error("unexpected");
    }
    return inner_.read(section, key, path);
  }
  // Writes always fail with access denied; the loader is only expected to read.
  Result<void> write(const char*, const char*, const char*, const char*) override {
    return Failure(error::kAccessDenied);
  }

 private:
  Profile& inner_;
  std::string key_;
  bool badAlloc_;
};

TEST_F(SettingsLoaderTest, AnyOtherExceptionBecomesMinus1) {
  Save();
  // The throw is placed in the file list, the registry list and the install information in turn.
  for (const char* key : {"FILE2", "REGISTRY1", "DIR"}) {
    for (bool badAlloc : {true, false}) {
      SCOPED_TRACE(key);
      context_ = RunContext();
      ThrowingProfile profile(pc_.profile, key, badAlloc);
      // The fake platform's services, with the throwing profile put in place of the fake profile.
      Platform platform{pc_.process,  pc_.messages, pc_.clock,  profile,    pc_.files,
                        pc_.registry, pc_.desktop,  pc_.record, pc_.hashing};
      MessageCatalogue catalogue(pc_.messages);
      // Both std::bad_alloc and a runtime error end the load as kUnexpected instead of escaping
      // the call.
      EXPECT_EQ(SettingsLoader(context_, platform, catalogue), Outcome::kUnexpected);
    }
  }
}

}  // namespace
}  // namespace kvr
