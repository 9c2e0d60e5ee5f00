// kvrPack.exe and the real kvrPatch.exe under Wine: a patch folder built from a
// plain description is checked (its source manifest too), applied to an
// installed product, and the product's level read back as a deployment
// system's detection step would.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "PackRun.h"
#include "Patch.h"

namespace kvr::e2e {
namespace {

using Result = PackResult;

Result Pack(const std::vector<std::string>& args, const std::string& scratch) {
  return RunKvrPack(args, scratch);
}

// What a deployment system concludes from a detection script kvrPack printed:
// its kvrPack line (the arguments after the quoted path) run by this
// kvrPack.exe, judged by the system's rule. Intune: exit code 0 and output
// is detected. ConfigMgr: output is detected, nothing at all is not, anything
// else a failed detection.
// The kvrPack line of a script kvrPack printed, run by this kvrPack.exe.
Result RunScriptLine(const std::string& script, const std::string& scratch) {
  const std::size_t call = script.find("\n& \"");
  const std::size_t args = script.find("\" ", call);
  const std::size_t end = script.find_first_of("\r\n", args);
  if (call == std::string::npos || args == std::string::npos) return Result{99u, "", "no line"};
  std::vector<std::string> words;
  std::istringstream line(script.substr(args + 2, end - args - 2));
  for (std::string word; line >> word;) words.push_back(word);
  return Pack(words, scratch);
}

// What both systems conclude from a requirement script: its output compared
// with True; a script that fails is no answer.
std::string Require(const std::string& script, const std::string& scratch) {
  const Result run = RunScriptLine(script, scratch);
  if (run.code != 0) return "failed";
  return run.out == "True\r\n" ? "met" : "not met";
}

std::string Detect(const std::string& script, bool intune, const std::string& scratch) {
  const Result run = RunScriptLine(script, scratch);
  if (intune) return run.code == 0 && !run.out.empty() ? "detected" : "not detected";
  if (run.code != 0) return "failed";
  return !run.out.empty() ? "detected" : run.err.empty() ? "not detected" : "failed";
}

// The install information of a product at level 2 of service pack 1, in
// `installDir`, written value by value with kvrPack set.
void InstallProduct(const std::string& ini, const std::string& installDir,
                    const std::string& folder) {
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"VERSION", "10.0"},
                                                        {"PLATFORM", "x86"},
                                                        {"SPNO64", "1"},
                                                        {"PTNO", "2"},
                                                        {"ORSA_INST", "ORSA未インストール"},
                                                        {"DIR", installDir}})
    ASSERT_EQ(Pack({"set", ini, "LICENSE", key, value}, folder).code, 0u) << key;
}

TEST(PackWine, BuiltPatchIsCheckedAppliedAndDetected) {
  Scenario scenario("pack");
  const std::string folder = scenario.folder();
  const std::string keyPath = "SOFTWARE\\KvrPackE2E";
  const std::string installDir = folder + "\\product";
  const std::string patch = folder + "\\out";
  const std::string engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(3000, '\x42');

  // The author's side: a plain description and its source files.
  MakeFolders(folder + "\\src\\files");
  WriteFileBytes(folder + "\\src\\files\\readme.txt", "new readme");
  WriteFileBytes(folder + "\\src\\files\\engine.dll", engine);
  WriteFileBytes(folder + "\\src\\patch.txt",
                 "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\n"
                 "MODULE_NM_E=Patch 3\nVERSION=10.0\nVERSION_DISP=Version 10.0\nSPNO64=1\nPTNO=3\n"
                 "FILE1=0,files/readme.txt,doc\\readme.txt\n"
                 "FILE2=1,files/engine.dll,bin\\engine.dll\n"
                 "REGISTRY1=0,HKEY_LOCAL_MACHINE," +
                     keyPath + ",AppPath,-\n");
  const Result built = Pack(
      {"build", "--tool", ProgramFolder() + "\\kvrPatch.exe", folder + "\\src\\patch.txt", patch},
      folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  // The manifest, hashed by the system's own provider: the standard SHA-256
  // of each stored source (as sha256sum gives it), mode "1" files shifted.
  EXPECT_EQ(
      ReadFileBytes(patch + "\\kvrPatch.sha256"),
      "# The sources of this patch folder, each with its size in bytes and its SHA-256.\n"
      "# Check them in this folder with: sha256sum -c kvrPatch.sha256\n"
      "# size 3006\n"
      "ea9633d61748dff737e494cee2032714998d57d613c99af81c0c51c87a955742  SET/x86/engine.dll\n"
      "# size 10\n"
      "ee1af4a282109320b4275ea4d87c0ec4397293263af91ab39b448c5e1aff698a  SET/x86/readme.txt\n");
  // Only the tool is taken as the tool: kvrPack.exe's version record names it otherwise.
  const Result notTool = Pack({"build", "--tool", ProgramFolder() + "\\kvrPack.exe",
                               folder + "\\src\\patch.txt", folder + "\\other"},
                              folder);
  EXPECT_EQ(notTool.code, 1u);
  EXPECT_NE(notTool.err.find("--tool: not kvrPatch: its version record names it 'kvrPack, the "
                             "companion of kvrPatch'"),
            std::string::npos)
      << notTool.err;
  const Result checked = Pack({"check", patch}, folder);
  EXPECT_EQ(checked.code, 0u) << checked.err;
  // A source cut short on the way is named with both sizes and hashes.
  const std::string stored = ReadFileBytes(patch + "\\SET\\x86\\engine.dll").value_or("");
  ASSERT_TRUE(WriteFileBytes(patch + "\\SET\\x86\\engine.dll", stored.substr(0, 3005)));
  const Result damaged = Pack({"check", patch}, folder);
  EXPECT_EQ(damaged.code, 1u);
  EXPECT_NE(damaged.err.find(
                "kvrPatch.sha256:4: SET\\x86\\engine.dll: 3006 bytes, SHA-256 "
                "ea9633d61748dff737e494cee2032714998d57d613c99af81c0c51c87a955742 expected; 3005 "
                "bytes, SHA-256 e0ab96f22b1217dc9cd93d00f3d44f31ddd42cd0e6aaff228a79d5291ecf5feb "
                "found"),
            std::string::npos)
      << damaged.err;
  ASSERT_TRUE(WriteFileBytes(patch + "\\SET\\x86\\engine.dll", stored));
  const Result broken = Pack({"check", folder + "\\src"}, folder);
  EXPECT_EQ(broken.code, 1u);
  EXPECT_NE(broken.err.find("kvrIni.ini is missing"), std::string::npos) << broken.err;

  // The installed product, its install information written by kvrPack.exe.
  RemoveProductInfos();
  MakeFolders(installDir + "\\doc");
  MakeFolders(installDir + "\\bin");
  WriteFileBytes(installDir + "\\doc\\readme.txt", "old readme");
  WriteFileBytes(installDir + "\\bin\\engine.dll", "old engine");
  const std::string ini = WindowsDirectory() + "\\Kovra.ini";
  ASSERT_NO_FATAL_FAILURE(InstallProduct(ini, installDir, folder));
  SetRegistryText(keyPath, "AppPath", "C:\\Kovra\\app.exe");

  const Result before = Pack({"level"}, folder);
  EXPECT_EQ(before.code, 0u) << before.err;
  EXPECT_NE(before.out.find("patch level   2\r\n"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("ORSA未インストール (ORSA not installed)"), std::string::npos);
  const Result notYet = Pack({"level", "--patch", "3"}, folder);
  EXPECT_EQ(notYet.code, 1u);
  EXPECT_EQ(notYet.out, "");

  // plan foresees the folder's damage as the run meets it: exit code 5.
  ASSERT_TRUE(WriteFileBytes(patch + "\\SET\\x86\\engine.dll", stored.substr(0, 3005)));
  const Result damagedPlan = Pack({"plan", patch}, folder);
  EXPECT_EQ(damagedPlan.code, 5u) << damagedPlan.out << damagedPlan.err;
  EXPECT_NE(damagedPlan.out.find("its source is not the file kvrPatch.sha256 lists"),
            std::string::npos)
      << damagedPlan.out;
  EXPECT_EQ(damagedPlan.out.find("will be replaced"), std::string::npos) << damagedPlan.out;
  ASSERT_TRUE(WriteFileBytes(patch + "\\SET\\x86\\engine.dll", stored));

  // A product window that quits when asked: plan says so and predicts 0,
  // and the run, with the product still open, gives 0.
  auto product = StartProduct("class", "quit");
  ASSERT_TRUE(product.has_value());
  const Result openPlan = Pack({"plan", patch}, folder);
  EXPECT_EQ(openPlan.code, 0u) << openPlan.out << openPlan.err;
  EXPECT_NE(openPlan.out.find("the product will be asked to quit; if it does, exit 0"),
            std::string::npos)
      << openPlan.out;
  EXPECT_TRUE(ProductWindowPresent("class")) << "plan asks nothing to quit";

  auto tool = RunningProgram::Start("\"" + patch + "\\kvrPatch.exe\" /Silent");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->WaitForExitWithoutBox(), std::optional<DWORD>(0u));
  EXPECT_FALSE(ProductWindowPresent("class"));
  EXPECT_EQ(ReadFileBytes(installDir + "\\doc\\readme.txt"), "new readme");
  EXPECT_EQ(ReadFileBytes(installDir + "\\bin\\engine.dll"), engine);
  EXPECT_EQ(GetRegistryText(keyPath, "AppPath"), (RegistryText{REG_SZ, "\"C:\\Kovra\\app.exe\""}));

  const Result detected = Pack({"level", "--patch", "3"}, folder);
  EXPECT_EQ(detected.code, 0u) << detected.err;
  EXPECT_EQ(detected.out, "detected: KOVRASTUDIO patch level 3 (at least 3)\r\n");

  // The detection scripts of the patch: as kvrPack prints them on Linux, and
  // as each system takes them on the product in each state.
  const Result intune = Pack({"detection", "--intune", patch}, folder);
  EXPECT_EQ(intune.code, 0u) << intune.err;
  EXPECT_EQ(intune.out,
            "# Intune detection of patch level 3 of service pack 1 (version 10.0, target kind 0): "
            "detected when it exits 0 and prints a line\r\n"
            "$ErrorActionPreference = 'Stop'\r\n"
            "& \"C:\\Program Files\\kvrPack\\kvrPack.exe\" level --target 0 --product-version "
            "10.0 --service-pack 1 --patch 3\r\n"
            "if ($LASTEXITCODE -notin 0, 1, 4) { throw \"kvrPack.exe failed with exit code "
            "$LASTEXITCODE\" }\r\n"
            "exit $LASTEXITCODE\r\n");
  const Result configMgr = Pack({"detection", "--configmgr", patch}, folder);
  EXPECT_EQ(configMgr.code, 0u) << configMgr.err;
  EXPECT_EQ(configMgr.out,
            "# ConfigMgr detection of patch level 3 of service pack 1 (version 10.0, target kind "
            "0): installed when it prints a line, not installed when it prints nothing\r\n"
            "$ErrorActionPreference = 'Stop'\r\n"
            "& \"C:\\Program Files\\kvrPack\\kvrPack.exe\" level --target 0 --product-version "
            "10.0 --service-pack 1 --patch 3 --zero-when-absent\r\n"
            "exit $LASTEXITCODE\r\n");
  // The requirement scripts: the patch is offered only at its service pack.
  // Both stop on errors; Intune's, which compares the output only, also
  // fails where kvrPack.exe does, instead of printing nothing.
  std::string requirements[2];
  for (const bool isIntune : {true, false}) {
    const Result printed =
        Pack({"detection", isIntune ? "--intune" : "--configmgr", "--requirement", patch}, folder);
    EXPECT_EQ(printed.code, 0u) << printed.err;
    const std::string call =
        "$ErrorActionPreference = 'Stop'\r\n"
        "& \"C:\\Program Files\\kvrPack\\kvrPack.exe\" level --target 0 --product-version 10.0 "
        "--service-pack 1 --requirement\r\n";
    const std::string failed =
        isIntune ? "if ($LASTEXITCODE -ne 0) { throw \"kvrPack.exe failed with exit code "
                   "$LASTEXITCODE\" }\r\n"
                 : "";
    EXPECT_NE(printed.out.find(call + failed + "exit $LASTEXITCODE\r\n"), std::string::npos)
        << printed.out;
    requirements[isIntune ? 0 : 1] = printed.out;
  }
  const struct {
    const char* state;
    const char* servicePack;  // nullptr: not installed
    const char* level;
    const char* intune;
    const char* configMgr;
    const char* required;
    const char* version = "10.0";
    const char* edition = "ORSA未インストール";  // the edition the patch is for
  } states[] = {
      {"at the level", "1", "3", "detected", "detected", "met"},
      {"above it", "1", "4", "detected", "detected", "met"},
      {"below it", "1", "2", "not detected", "not detected", "met"},
      {"a later service pack", "2", "0", "detected", "detected", "not met"},
      {"an earlier service pack", "0", "5", "not detected", "not detected", "not met"},
      // A PC the run refuses (1, 10) is never one the patch is offered to or
      // detected on, whatever its levels.
      {"another version", "1", "2", "not detected", "not detected", "not met", "9.0"},
      {"a higher version at a higher level", "1", "4", "not detected", "not detected", "not met",
       "11.0"},
      {"the edition the patch refuses", "1", "2", "not detected", "not detected", "not met", "10.0",
       "ORSA"},
      {"not installed", nullptr, nullptr, "not detected", "not detected", "not met"},
  };
  for (const auto& state : states) {
    if (state.servicePack) {
      ASSERT_EQ(Pack({"set", ini, "LICENSE", "SPNO64", state.servicePack}, folder).code, 0u);
      ASSERT_EQ(Pack({"set", ini, "LICENSE", "PTNO", state.level}, folder).code, 0u);
      ASSERT_EQ(Pack({"set", ini, "LICENSE", "VERSION", state.version}, folder).code, 0u);
      ASSERT_EQ(Pack({"set", ini, "LICENSE", "ORSA_INST", state.edition}, folder).code, 0u);
    } else {
      RemoveProductInfos();
    }
    EXPECT_EQ(Detect(intune.out, true, folder), state.intune) << state.state;
    EXPECT_EQ(Detect(configMgr.out, false, folder), state.configMgr) << state.state;
    for (const std::string& requirement : requirements)
      EXPECT_EQ(Require(requirement, folder), state.required) << state.state << requirement;
  }

  DeleteRegistryKey(keyPath);
  RemoveProductInfos();
}

// The kept folder of the patch at level 3 under <Windows>\kvrPatch\Kept, or
// "" for none.
std::string KeptFolderOfLevel3() {
  const std::string kept = WindowsDirectory() + "\\kvrPatch\\Kept";
  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileA((kept + "\\PTNO3-*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return "";
  FindClose(find);
  return kept + "\\" + found.cFileName;
}

// kvrPack.exe plan --revert predicts the code the real kvrPatch.exe /Revert
// /Silent then gives, and verify --revert says whether it can be done: not
// applied, applied with a whole kept copy, its manifest gone, taken back.
TEST(PackWine, PlanRevertPredictsTheRealRevert) {
  Scenario scenario("packrevert");
  const std::string folder = scenario.folder();
  const std::string installDir = folder + "\\product";
  const std::string patch = folder + "\\out";
  MakeFolders(folder + "\\src\\files");
  WriteFileBytes(folder + "\\src\\files\\readme.txt", "new readme");
  WriteFileBytes(folder + "\\src\\files\\new.txt", "made by the patch");
  WriteFileBytes(
      folder + "\\src\\patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=P3\nMODULE_NM_E=Patch 3\nVERSION=10.0\n"
      "SPNO64=1\nPTNO=3\nFILE1=0,files/readme.txt,doc\\readme.txt\n"
      "FILE2=0,files/new.txt,doc\\new.txt\n");
  const Result built = Pack({"build", "--revertible", "--tool", ProgramFolder() + "\\kvrPatch.exe",
                             folder + "\\src\\patch.txt", patch},
                            folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  RemoveProductInfos();
  MakeFolders(installDir + "\\doc");
  WriteFileBytes(installDir + "\\doc\\readme.txt", "old readme");
  ASSERT_NO_FATAL_FAILURE(InstallProduct(WindowsDirectory() + "\\Kovra.ini", installDir, folder));
  const auto run = [&](const char* parameters) {
    auto tool = RunningProgram::Start("\"" + patch + "\\kvrPatch.exe\" " + parameters);
    return tool ? tool->WaitForExitWithoutBox() : std::nullopt;
  };
  // plan --revert and verify --revert, then the real way back.
  const auto expect = [&](DWORD code, const std::string& says) {
    const Result plan = Pack({"plan", "--revert", patch}, folder);
    EXPECT_EQ(plan.code, code) << plan.out << plan.err;
    EXPECT_NE(plan.out.find(says), std::string::npos) << plan.out;
    const Result verify = Pack({"verify", "--revert", patch}, folder);
    EXPECT_EQ(verify.code, code == 0 ? 0u : 1u) << verify.out << verify.err;
    EXPECT_EQ(run("/Revert /Silent"), std::optional<DWORD>(code));
  };

  {
    SCOPED_TRACE("not applied");
    expect(14, "the installed patch level 2 is not this patch's 3");
  }
  ASSERT_EQ(run("/Silent"), std::optional<DWORD>(0u));
  const std::string kept = KeptFolderOfLevel3();
  ASSERT_FALSE(kept.empty());
  {
    SCOPED_TRACE("the kept manifest gone");
    ASSERT_TRUE(MoveFileA((kept + "\\kept.txt").c_str(), (folder + "\\kept.txt").c_str()));
    expect(15, "nothing was kept for it on this PC");
    ASSERT_TRUE(MoveFileA((folder + "\\kept.txt").c_str(), (kept + "\\kept.txt").c_str()));
  }
  {
    SCOPED_TRACE("a whole kept copy");
    const Result plan = Pack({"plan", "--revert", patch}, folder);
    EXPECT_NE(plan.out.find("doc\\new.txt: will be removed (the patch made it)"), std::string::npos)
        << plan.out;
    expect(0, "doc\\readme.txt: will be given back from " + kept);
  }
  EXPECT_EQ(ReadFileBytes(installDir + "\\doc\\readme.txt"), "old readme");
  EXPECT_FALSE(ReadFileBytes(installDir + "\\doc\\new.txt").has_value());
  {
    SCOPED_TRACE("taken back");
    expect(14, "none: the way back stops at the checks");
  }
  RemoveProductInfos();
}

// Text of the ANSI code page, the spelling this program's file calls take.
std::string Ansi(const std::string& utf8) {
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), wideLength);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), length, nullptr, nullptr);
  ansi.resize(ansi.size() - 1);
  return ansi;
}

// Run under a Japanese user (ANSI code page 932; ctest's pack.wine_japanese):
// a patch whose files have Japanese names, built with --codepage 932, applies;
// check says it fails on PCs of code page 1252.
TEST(PackWineJapanese, JapaneseNamesApplyOnAPcOfCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  Scenario scenario("packjapanese");
  const std::string folder = scenario.folder();
  const std::string installDir = folder + "\\product";
  const std::string patch = folder + "\\out";
  const std::string engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(300, '\x42');
  MakeFolders(folder + "\\src\\files");
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\src\\files\\表示.dll"), engine));
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\src\\files\\説明.txt"), "new readme"));
  WriteFileBytes(folder + "\\src\\patch.txt",
                 "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\n"
                 "MODULE_NM_E=Patch 3\nVERSION=10.0\nSPNO64=1\nPTNO=3\n"
                 "FILE1=1,files/表示.dll,bin\\表示.dll\n"
                 "FILE2=0,files/説明.txt,doc\\説明.txt\n");
  const Result built =
      Pack({"build", "--codepage", "932", "--tool", ProgramFolder() + "\\kvrPatch.exe",
            folder + "\\src\\patch.txt", patch},
           folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  EXPECT_EQ(built.err.find("code page"), std::string::npos) << built.err;
  const Result forWestern = Pack({"check", "--codepage", "1252", patch}, folder);
  EXPECT_EQ(forWestern.code, 1u);
  EXPECT_NE(forWestern.err.find("is stored in code page 932 (Japanese): on PCs whose ANSI code "
                                "page is 1252 (--codepage) the tool does not find the file"),
            std::string::npos)
      << forWestern.err;
  const Result unsaid = Pack({"check", patch}, folder);
  EXPECT_EQ(unsaid.code, 0u) << unsaid.err;
  EXPECT_NE(unsaid.err.find("warning: FILE1: '1,表示.dll,bin\\表示.dll' is not ASCII"),
            std::string::npos)
      << unsaid.err;

  RemoveProductInfos();
  MakeFolders(installDir + "\\doc");
  MakeFolders(installDir + "\\bin");
  ASSERT_TRUE(WriteFileBytes(installDir + Ansi("\\bin\\表示.dll"), "old engine"));
  ASSERT_TRUE(WriteFileBytes(installDir + Ansi("\\doc\\説明.txt"), "old readme"));
  const std::string ini = WindowsDirectory() + "\\Kovra.ini";
  ASSERT_NO_FATAL_FAILURE(InstallProduct(ini, installDir, folder));
  auto tool = RunningProgram::Start("\"" + patch + "\\kvrPatch.exe\" /Silent");
  ASSERT_TRUE(tool.has_value());
  EXPECT_EQ(tool->WaitForExitWithoutBox(), std::optional<DWORD>(0u));
  EXPECT_EQ(ReadFileBytes(installDir + Ansi("\\bin\\表示.dll")), engine);
  EXPECT_EQ(ReadFileBytes(installDir + Ansi("\\doc\\説明.txt")), "new readme");
  EXPECT_EQ(Pack({"verify", patch}, folder).code, 0u);
  RemoveProductInfos();
}

// Under a Japanese user, every command that meets Japanese names takes them
// through the PC's code page: a description naming files\説明.txt builds, and
// check (with a product tree) and diff look at trees holding such names. Text
// that is not UTF-8 where UTF-8 is due (a description or manifest saved in the
// PC's code page, as Japanese Notepad saves "ANSI") is refused by its line and
// key, never with a failed conversion.
TEST(PackWineJapanese, JapaneseNamesAreBuiltCheckedAndDiffed) {
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  Scenario scenario("packjapanesenames");
  const std::string folder = scenario.folder();
  const std::string patch = folder + "\\out";
  MakeFolders(folder + "\\src\\files");
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\src\\files\\説明.txt"), "new readme"));
  const std::string description =
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\nMODULE_NM_E=Patch 3\n"
      "VERSION=10.0\nSPNO64=1\nPTNO=3\nFILE1=0,files\\説明.txt,資料\\説明.txt\n";
  ASSERT_TRUE(WriteFileBytes(folder + "\\src\\patch.txt", description));
  const Result built = Pack(
      {"build", "--tool", ProgramFolder() + "\\kvrPatch.exe", folder + "\\src\\patch.txt", patch},
      folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  EXPECT_EQ(ReadFileBytes(patch + Ansi("\\SET\\x86\\説明.txt")), "new readme");
  const Result checked = Pack({"check", "--codepage", "932", patch}, folder);
  EXPECT_EQ(checked.code, 0u) << checked.err;

  // The description saved in code page 932: each line that is not UTF-8 is
  // named, and nothing is built.
  ASSERT_TRUE(WriteFileBytes(folder + "\\src\\ansi.txt", Ansi(description)));
  const Result ansi = Pack({"build", folder + "\\src\\ansi.txt", folder + "\\ansiout"}, folder);
  EXPECT_EQ(ansi.code, 1u) << ansi.err;
  for (const char* named : {"ansi.txt:4: MODULE_NM: byte \\x8F at 1 is not UTF-8; ",
                            "ansi.txt:9: FILE1: byte \\x90 at 9 is not UTF-8"})
    EXPECT_NE(ansi.err.find(named), std::string::npos) << named << "\n" << ansi.err;
  EXPECT_EQ(GetFileAttributesA((folder + "\\ansiout").c_str()), INVALID_FILE_ATTRIBUTES);

  // check --tree: the product's tree, its folder named in Japanese.
  MakeFolders(folder + Ansi("\\old\\資料"));
  MakeFolders(folder + Ansi("\\new\\資料"));
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\old\\資料\\説明.txt"), "old readme"));
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\new\\資料\\説明.txt"), "new readme"));
  ASSERT_TRUE(WriteFileBytes(folder + Ansi("\\new\\資料\\表示.dll"), "new engine"));
  const Result inTree =
      Pack({"check", "--codepage", "932", "--tree", folder + "\\old", patch}, folder);
  EXPECT_EQ(inTree.code, 0u) << inTree.err;
  const Result notInTree =
      Pack({"check", "--codepage", "932", "--tree", folder + "\\src", patch}, folder);
  EXPECT_EQ(notInTree.code, 1u);
  EXPECT_NE(notInTree.err.find("FILE1: destination '資料\\説明.txt': its folder '資料' is not in "
                               "the product's tree"),
            std::string::npos)
      << notInTree.err;

  // diff: FILE lines for the Japanese names, merged into the description.
  const Result diffed = Pack({"diff", folder + "\\old", folder + "\\new"}, folder);
  EXPECT_EQ(diffed.code, 0u) << diffed.err;
  // Sources are named from the working folder (by their whole path where it
  // is on another drive): the lines build as they are.
  for (const char* line : {"FILE1=1,", "new/資料/表示.dll,資料\\表示.dll\r\n", "FILE2=0,",
                           "new/資料/説明.txt,資料\\説明.txt\r\n"})
    EXPECT_NE(diffed.out.find(line), std::string::npos) << line << "\n" << diffed.out;
  EXPECT_EQ(diffed.err, "");
  ASSERT_TRUE(WriteFileBytes(folder + "\\src\\diffed.txt",
                             description.substr(0, description.find("FILE1=")) + diffed.out));
  const Result fromDiff =
      Pack({"build", folder + "\\src\\diffed.txt", folder + "\\diffedout"}, folder);
  EXPECT_EQ(fromDiff.code, 0u) << fromDiff.err;
  EXPECT_EQ(ReadFileBytes(folder + Ansi("\\diffedout\\SET\\x86\\説明.txt")), "new readme");

  // A manifest whose line names its file in code page 932 (edited and saved
  // as "ANSI") is refused at that line.
  const std::string manifest = ReadFileBytes(patch + "\\kvrPatch.sha256").value_or("");
  ASSERT_NE(manifest.find("SET/x86/説明.txt"), std::string::npos) << manifest;
  ASSERT_TRUE(WriteFileBytes(patch + "\\kvrPatch.sha256", Ansi(manifest)));
  const Result ansiManifest = Pack({"check", "--codepage", "932", patch}, folder);
  EXPECT_EQ(ansiManifest.code, 1u) << ansiManifest.err;
  EXPECT_NE(ansiManifest.err.find("kvrPatch.sha256:4: the path is not UTF-8 text"),
            std::string::npos)
      << ansiManifest.err;
}

// Under an English user (code page 1252), a patch for Japanese PCs is built
// all the same: its Japanese names are stored, and check says it could not
// look at them here.
TEST(PackWine, JapaneseNamesAreBuiltOnAPcOfCodePage1252) {
  ASSERT_EQ(GetACP(), 1252u) << "run under LC_ALL=en_US.UTF-8";
  // Names this code page cannot spell are removed by their UTF-16 names.
  const std::filesystem::path wideFolder(L"C:\\kvre2e\\packwestern");
  std::error_code removeError;
  std::filesystem::remove_all(wideFolder, removeError);
  Scenario scenario("packwestern");
  const std::string folder = scenario.folder();
  ASSERT_EQ(std::filesystem::path(folder), wideFolder);
  const std::wstring files = std::wstring(folder.begin(), folder.end()) + L"\\src\\files";
  MakeFolders(folder + "\\src\\files");
  for (const wchar_t* name : {L"\\表示.dll", L"\\説明.txt"}) {
    HANDLE file = CreateFileW((files + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "abc", 3, &written, nullptr);
    CloseHandle(file);
  }
  WriteFileBytes(folder + "\\src\\patch.txt",
                 "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\n"
                 "MODULE_NM_E=Patch 3\nVERSION=10.0\nPTNO=3\n"
                 "FILE1=1,files/表示.dll,bin\\表示.dll\nFILE2=0,files/説明.txt,doc\\説明.txt\n");
  const Result built =
      Pack({"build", "--codepage", "932", folder + "\\src\\patch.txt", folder + "\\out"}, folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  EXPECT_NE(built.err.find("names in code page 932 cannot be looked up on this PC, whose ANSI "
                           "code page is 1252"),
            std::string::npos)
      << built.err;
  const std::string manifest = ReadFileBytes(folder + "\\out\\kvrPatch.sha256").value_or("");
  EXPECT_NE(manifest.find("  SET/x86/表示.dll\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("  SET/x86/説明.txt\n"), std::string::npos) << manifest;
  std::filesystem::remove_all(wideFolder, removeError);
}

// A read-only source is stored read-only, and its bytes still go to disk
// with the rest before the folder and the archive take their names.
TEST(PackWine, ReadOnlySourcesAreBuiltAndKeptReadOnly) {
  Scenario scenario("packreadonly");
  const std::string folder = scenario.folder();
  MakeFolders(folder + "\\src\\files");
  const std::string source = folder + "\\src\\files\\fixed.txt";
  WriteFileBytes(source, "read-only text");
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
  WriteFileBytes(
      folder + "\\src\\patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\nMODULE_NM_E=Patch 3\n"
      "VERSION=10.0\nVERSION_DISP=Version 10.0\nPTNO=3\nFILE1=0,files/fixed.txt,doc\\fixed.txt\n");
  const Result built =
      Pack({"build", "--zip", folder + "\\out.zip", folder + "\\src\\patch.txt", folder + "\\out"},
           folder);
  ASSERT_EQ(built.code, 0u) << built.err;
  const std::string stored = folder + "\\out\\SET\\x86\\fixed.txt";
  EXPECT_EQ(ReadFileBytes(stored), "read-only text");
  const DWORD attributes = GetFileAttributesA(stored.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(GetFileAttributesA((folder + "\\out.zip").c_str()), INVALID_FILE_ATTRIBUTES);
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(stored.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The version record administrators see in the file's properties is the
// version kvrPack prints.
TEST(PackWine, VersionRecordIsTheVersionItPrints) {
  const std::string exe = ProgramFolder() + "\\kvrPack.exe";
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, record.data()));
  void* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(
      VerQueryValueA(record.data(), "\\StringFileInfo\\040904B0\\FileVersion", &text, &length));
  Scenario scenario("packversion");
  const Result printed = Pack({"--version"}, scenario.folder());
  EXPECT_EQ(printed.code, 0u);
  EXPECT_EQ(printed.out, "kvrPack " + std::string(static_cast<const char*>(text)) + "\r\n");
}

// kvrPack.exe prints UTF-8 but gives the console its own code page back, so
// a program run after it in the same console window prints as before.
TEST(PackWine, ConsoleCodePageIsGivenBack) {
  // A console of its own (a test run has none, or one without code pages).
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  ASSERT_TRUE(SetConsoleOutputCP(932)) << GetLastError();
  const std::string folder = ProgramFolder();  // ASCII
  std::wstring line =
      L"\"" + std::wstring(folder.begin(), folder.end()) + L"\\kvrPack.exe\" --version";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // No flags: the child shares this console.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(GetConsoleOutputCP(), 932u);
  FreeConsole();
}

}  // namespace
}  // namespace kvr::e2e
