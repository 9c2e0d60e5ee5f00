// build and check: a plain description becomes a patch folder that the tool's
// own loader reads back exactly; whatever the tool would refuse is refused by
// its key, with nothing written to OUTDIR.
#include <algorithm>
#include <codecvt>
#include <functional>
#include <locale>
#include <map>
#include <regex>

#include "PackFixture.h"
#include "settings/EncodedIniReader.h"
#include "settings/PatchDescription.h"
#include "settings/ProfileText.h"
#include "settings/ValueCodec.h"

namespace kvr::pack {
namespace {

const char kModuleNameSjis[] = "\x8f\x43\x90\xb3\x83\x70\x83\x62\x83\x60 3";  // 修正パッチ 3

std::string Shifted(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) + 1);
  return bytes;
}

class PackBuildTest : public PackFixture {
 protected:
  PackBuildTest() {
    engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(2000, '\x7f');
    Put("src/files/readme.txt", "new readme\r\n");
    Put("src/files/engine.dll", engine);
    lines = SampleDescriptionLines();
    lines.push_back("REGISTRY1=0,HKEY_LOCAL_MACHINE,SOFTWARE\\Kovra,AppPath,C:\\Kovra\\app.exe");
  }

  std::string Description() {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return Put("src/patch.txt", text);
  }
  PackRun Build(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"build"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Description());
    args.push_back(Path("out"));
    return Run(args);
  }

  // A work folder of a build left beside OUTDIR.
  bool WorkLeftBeside() const {
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().filename().string().rfind("out.kvrpack", 0) == 0) return true;
    return false;
  }
  // Every file under root with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        files[entry.path().string()] = Read(entry.path().lexically_relative(root).string());
    return files;
  }

  std::string engine;
  std::vector<std::string> lines;
};

TEST_F(PackBuildTest, RoundTripTheToolsLoaderReadsExactlyTheDescription) {
  Put("kvrPatch.exe", MinimalExe());
  const PackRun run =
      Build({"--platform", "x86", "--platform", "x64", "--tool", Path("kvrPatch.exe")});
  ASSERT_EQ(run.code, 0) << run.err;

  // The tool's own loader, first half, on the folder as the tool finds it.
  const auto host = MakeHostPlatform();
  host->SetModulePath(*host->SeamPath(Path("out")) + "\\kvrPatch.exe");
  RunContext context;
  LoadPatchDescription(context, host->process(), host->files(), host->profile());
  EXPECT_EQ(context.target, "0");
  EXPECT_EQ(context.moduleType, 0);
  EXPECT_EQ(context.moduleName, "Patch 3");
  EXPECT_EQ(context.version, "10.0");
  EXPECT_EQ(context.versionDisp, "Version 10.0");
  EXPECT_EQ(context.spNo, 1);
  EXPECT_EQ(context.ptNo, 3);
  EXPECT_EQ(context.fileCount, 2);
  ASSERT_EQ(context.files.size(), 2u);
  EXPECT_EQ(context.files[0].mode, "0");
  EXPECT_EQ(context.files[0].sourceName, "readme.txt");
  EXPECT_EQ(context.files[0].destPath, "doc\\readme.txt");
  EXPECT_EQ(context.files[1].mode, "1");
  EXPECT_EQ(context.files[1].sourceName, "engine.dll");
  EXPECT_EQ(context.files[1].destPath, "bin\\engine.dll");
  EXPECT_EQ(context.registryCount, 1);
  ASSERT_EQ(context.registries.size(), 1u);
  EXPECT_EQ(context.registries[0].hive, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(context.registries[0].keyPath, "SOFTWARE\\Kovra");
  EXPECT_EQ(context.registries[0].valueName, "AppPath");
  EXPECT_EQ(context.registries[0].valueData, "C:\\Kovra\\app.exe");
  // The Japanese name, read as a Japanese user's run reads it: Shift-JIS.
  char name[260];
  EncodedIniReader(host->profile(), "INSTALL", "MODULE_NM", "", name, sizeof name,
                   context.patchIniPath.c_str());
  EXPECT_STREQ(name, kModuleNameSjis);

  // Plain files as they are, mode "1" files with one added to every byte.
  for (const char* platform : {"x86", "x64"}) {
    EXPECT_EQ(Read(std::string("out/SET/") + platform + "/readme.txt"), "new readme\r\n");
    EXPECT_EQ(Read(std::string("out/SET/") + platform + "/engine.dll"), Shifted(engine));
  }
  EXPECT_EQ(Read("out/kvrPatch.exe"), MinimalExe());
  EXPECT_FALSE(WorkLeftBeside());
  EXPECT_EQ(Run({"check", Path("out")}).code, 0);

  // An existing folder is replaced only when asked.
  EXPECT_EQ(Build().code, 3);
  EXPECT_TRUE(Exists("out/SET/x64"));
  EXPECT_EQ(Build({"--force"}).code, 0);
  EXPECT_FALSE(Exists("out/SET/x64"));
}

// Each description the tool would refuse (or that would not do what it says)
// is refused by the key concerned, and OUTDIR is left as it was.
TEST_F(PackBuildTest, RefusesByKeyAndWritesNothing) {
  Put("src/other/engine.dll", "another engine");
  const struct {
    const char* key;
    std::string line;      // replaces the key's line, or is added (line 14)
    const char* expected;  // "LINE: KEY: text", or ": KEY: text" when no line is named
  } cases[] = {
      {"TARGET", "TARGET=4", ":3: TARGET: '4' is not 0 to 3"},
      {"TARGET", "TARGET=", ":3: TARGET: missing"},
      {"MODULE_TYPE", "MODULE_TYPE=2", ":4: MODULE_TYPE: '2' is neither"},
      {"MODULE_TYPE", "MODULE_TYPE=patch",
       ":4: MODULE_TYPE: 'patch' is not a whole number: the tool reads it as 0"},
      {"PTNO", "PTNO=", ":10: PTNO: missing"},
      {"PTNO", "PTNO=three",
       ":10: PTNO: 'three' is not a whole number in 32 bits: the tool stops with exit code 5"},
      {"PTNO", "PTNO=99999999999", ":10: PTNO: '99999999999' is not a whole number in 32 bits"},
      {"SPNO64", "SPNO64=1a", ":9: SPNO64: '1a' is not a whole number in 32 bits"},
      {"MODULE_NM", "MODULE_NM=😀", ":5: MODULE_NM: '😀' (U+1F600) has no counterpart in Shift-JIS"},
      {"MODULE_NM", "MODULE_NM=¥100", ":5: MODULE_NM: '¥' (U+00A5) has no counterpart"},
      {"MODULE_NM", "MODULE_NM=a—b", ":5: MODULE_NM: '—' (U+2014) has no counterpart"},
      {"MODULE_NM",
       "MODULE_NM=a\xFF"
       "b",
       ":5: MODULE_NM: byte \\xFF at 2 is not UTF-8"},
      {"VERSION", "VERSION=" + std::string(300, 'v'), ":7: VERSION: longer than the 259"},
      {"VERSION_DISP", "VERSION_DISP=" + std::string(600, 'v'),
       ":8: VERSION_DISP: longer than the 510"},
      {"FILE1", "FILE1=0,files/nothing.txt,doc\\x.txt",
       ":11: FILE1: source files/nothing.txt not found"},
      {"FILE1", "FILE1=0,files,doc\\x.txt",
       ":11: FILE1: source files is a folder: a FILE line names one file"},
      {"FILE1", "FILE1=0,files/readme.txt", ":11: FILE1: needs mode,source,destination"},
      {"FILE1", "FILE1=0,files/readme.txt,a,b", ":11: FILE1: has more than"},
      {"FILE1", "FILE1=0,files/readme.txt,C:\\Windows\\x.dll",
       ":11: FILE1: destination "
       "'C:\\Windows\\x.dll' has a drive"},
      {"FILE1", "FILE1=0,files/readme.txt,\\Windows\\x.dll",
       ":11: FILE1: destination "
       "'\\Windows\\x.dll' is rooted"},
      {"FILE1", "FILE1=0,files/readme.txt,doc\\", ":11: FILE1: destination 'doc\\' ends with"},
      {"FILE1", "FILE1=0,files/readme.txt,bin\\..\\..\\x.dll",
       ":11: FILE1: destination 'bin\\..\\..\\x.dll' contains '..'"},
      {"FILE1", "FILE1=0,files/readme.txt,BIN//engine.dll",
       ":12: FILE2: destination 'bin\\engine.dll' is also the destination of FILE1"},
      {"FILE2", "FILE2=2,files/engine.dll,bin\\engine.dll", ":12: FILE2: mode '2' is neither"},
      {"FILE2", "FILE2=1,files/engine.dll," + std::string(250, 'd'), ":12: FILE2: longer than 259"},
      {"FILE2", "FILE3=1,files/engine.dll,bin\\engine.dll", ": FILE2: missing"},
      {"REGISTRY1", "REGISTRY1=0,HKLM,SOFTWARE\\Kovra,AppPath,x", ":13: REGISTRY1: hive 'HKLM'"},
      {"REGISTRY1", "REGISTRY1=0,hkey_local_machine,S,V,x", ":13: REGISTRY1: hive"},
      {"REGISTRY1", "REGISTRY1=x,HKEY_USERS,S,V,x", ":13: REGISTRY1: mode 'x'"},
      {"REGISTRY1", "REGISTRY1=0,HKEY_USERS,S,V", ":13: REGISTRY1: needs mode,hive"},
      {"REGISTRY1", "REGISTRY1=0,HKEY_USERS,S," + std::string(300, 'n') + ",x",
       ":13: REGISTRY1: a field is wider"},
      {"FILES", "FILES=2", ":14: FILES: is counted from the numbered keys"},
      {"TYPO", "MODUL_NM=x", ":14: MODUL_NM: not a key of the patch description"},
      {"TARGET", "TARGET=1\nTarget=2", ":4: TARGET: appears twice (first on line 3)"},
  };
  Put("out/keep.txt", "untouched");
  Put("out/kvrPack.built", "");
  for (const auto& c : cases) {
    const std::vector<std::string> saved = lines;
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(std::string(c.key) + "=", 0) == 0;
    });
    if (at == lines.end())
      lines.push_back(c.line);
    else
      *at = c.line;
    const PackRun run = Build({"--force"});
    EXPECT_EQ(run.code, 1) << c.line;
    EXPECT_NE(run.err.find(Path("src/patch.txt") + c.expected), std::string::npos) << c.line << "\n"
                                                                                   << run.err;
    EXPECT_EQ(Read("out/keep.txt"), "untouched") << c.line;
    EXPECT_FALSE(Exists("out/kvrIni.ini")) << c.line;
    EXPECT_FALSE(WorkLeftBeside()) << c.line;
    lines = saved;
  }
  EXPECT_EQ(Run({"build", Path("src/none.txt"), Path("out")}).code, 3);
  // The tool given must be a Windows program.
  const PackRun notTool = Build({"--force", "--tool", Path("src/files/readme.txt")});
  EXPECT_EQ(notTool.code, 1);
  EXPECT_NE(notTool.err.find("not a Windows program"), std::string::npos) << notTool.err;
}

// Each platform may have its own source of a file; sources that share a name
// get stored names of their own; a stored (shifted) file is never a source.
TEST_F(PackBuildTest, PlatformSourcesAndSharedNames) {
  Put("src/other/engine.dll", "another engine");
  Put("src/x64/engine.dll", "engine for x64");
  lines.push_back("FILE3=0,other/engine.dll,bin\\e2.dll");
  lines.push_back("FILE2.x64=x64/engine.dll");
  const PackRun run = Build({"--platform", "x86", "--platform", "x64"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Read("out/SET/x86/engine.dll"), Shifted(engine));
  EXPECT_EQ(Read("out/SET/x64/engine.dll"), Shifted("engine for x64"));
  for (const char* platform : {"x86", "x64"})
    EXPECT_EQ(Read(std::string("out/SET/") + platform + "/engine-2.dll"), "another engine");
  EXPECT_NE(Run({"show", Path("out/kvrIni.ini")}).out.find("FILE3 = 0,engine-2.dll,bin\\e2.dll"),
            std::string::npos);

  const PackRun oneOnly = Build({"--force"});
  EXPECT_EQ(oneOnly.code, 0);
  EXPECT_NE(oneOnly.err.find("warning: a source for platform x64, which this build does not make"),
            std::string::npos)
      << oneOnly.err;

  lines.pop_back();
  lines.push_back("FILE4=1,../out/SET/x86/engine.dll,bin\\again.dll");
  const PackRun twice = Build({"--force"});
  EXPECT_EQ(twice.code, 1);
  EXPECT_NE(twice.err.find(":15: FILE4: source ../out/SET/x86/engine.dll is a stored file"),
            std::string::npos)
      << twice.err;
  lines.back() = "FILE4=0,../out/SET/x86/engine.dll,bin\\again.dll";  // copied as it is: fine
  EXPECT_EQ(Build({"--force"}).code, 3) << "a source inside OUTDIR";
  lines.back() = "FILE9.x64=x64/engine.dll";
  EXPECT_NE(Build({"--force"}).err.find(":15: FILE9.x64: a source for a platform of FILE9"),
            std::string::npos);
}

// A description saved as UTF-16 (Notepad's "Unicode") reads as its text.
TEST_F(PackBuildTest, ReadsUtf16WithByteOrderMark) {
  const std::string utf8 = Read(Description().substr(root.string().size() + 1));
  for (const bool little : {true, false}) {
    std::string utf16 = little ? "\xFF\xFE" : "\xFE\xFF";
    std::u16string units =
        std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>().from_bytes(utf8);
    for (const char16_t unit : units) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      utf16 += little ? std::string{low, high} : std::string{high, low};
    }
    Put("src/patch.txt", utf16);
    const PackRun run = Run({"build", "--force", Path("src/patch.txt"), Path("out")});
    ASSERT_EQ(run.code, 0) << run.err;
    const PackRun shown = Run({"show", Path("out/kvrIni.ini")});
    EXPECT_NE(shown.out.find("MODULE_NM = 修正パッチ 3"), std::string::npos) << shown.out;
  }
  Put("src/patch.txt", std::string("\xFF\xFE[\0", 4) + std::string("\x00\xD8", 2));
  const PackRun broken = Run({"build", "--force", Path("src/patch.txt"), Path("out")});
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("UTF-16 text that does not convert"), std::string::npos);
}

// A description saved in a code page (Japanese Notepad's "ANSI": Shift-JIS)
// is refused line by line, by key, before any of it names a file; a comment
// in it is left alone. The same on every host.
TEST_F(PackBuildTest, RefusesLinesThatAreNotUtf8) {
  Put("src/files/説明.txt", "new readme");
  // 修正 and 説明 in code page 932.
  Put("src/patch.txt",
      "; \x8F\x43\x90\xB3\n[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=\x8F\x43\x90\xB3 3\n"
      "MODULE_NM_E=Patch 3\nVERSION=10.0\nPTNO=3\nFILE1=0,files\\\x90\xE0\x96\xBE.txt,doc\\x.txt\n"
      "\x90\xE0=1\n");
  const PackRun run = Run({"build", Path("src/patch.txt"), Path("out")});
  EXPECT_EQ(run.code, 1) << run.err;
  const std::string hint = "; the description is read as UTF-8";
  for (const std::string& said : std::vector<std::string>{
           ":5: MODULE_NM: byte \\x8F at 1 is not UTF-8" + hint,
           ":9: FILE1: byte \\x90 at 9 is not UTF-8\n", ":10: byte \\x90 at 1 is not UTF-8\n"})
    EXPECT_NE(run.err.find(Path("src/patch.txt") + said), std::string::npos) << said << "\n"
                                                                             << run.err;
  EXPECT_EQ(run.err.find(":1:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(hint), run.err.rfind(hint)) << "the hint once\n" << run.err;
  EXPECT_EQ(run.err.find("not found"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("out"));
}

// Warnings leave the exit code at 0 unless --strict makes the missing tool an
// error; a folder that is not there is a file error.
TEST_F(PackBuildTest, CheckWarnsAboutWhatMayBeCompletedLater) {
  ASSERT_EQ(Build().code, 0);
  PackRun run = Run({"check", Path("out")});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("warning: kvrPatch.exe is missing"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("warning: REGISTRY1: the tool sees the 64-bit registry"),
            std::string::npos);
  EXPECT_EQ(Run({"check", "--strict", Path("out")}).code, 1);
  Put("out/kvrPatch.exe", "MZ but not a program");
  run = Run({"check", "--strict", Path("out")});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("kvrPatch.exe is not a Windows program"), std::string::npos);
  Put("out/kvrPatch.exe", MinimalExe());
  EXPECT_EQ(Run({"check", "--strict", Path("out")}).code, 0);
  lines.back() = "REGISTRY1=0,HKEY_LOCAL_MACHINE,SOFTWARE\\WOW6432Node\\Kovra,AppPath,x";
  run = Build({"--force", "--tool", Path("out/kvrPatch.exe")});
  EXPECT_EQ(run.code, 3) << "the tool inside OUTDIR is an input";
  Put("kvrPatch.exe", MinimalExe());
  run = Build({"--force", "--strict", "--tool", Path("kvrPatch.exe")});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Run({"check", Path("nowhere")}).code, 3);
}

// --force replaces only a folder kvrPack built, never one that holds the
// description or a source, never a file, and nothing beside OUTDIR.
TEST_F(PackBuildTest, ForceNeverDestroysAFolderKvrPackDidNotBuild) {
  Description();
  const struct {
    const char* name;
    std::function<std::string()> setUp;  // returns OUTDIR
    const char* expected;
  } cases[] = {
      {"documents",
       [&] {
         Put("docs/letter.txt", "mine");
         return Path("docs");
       },
       "is not a patch folder kvrPack built"},
      {"a file", [&] { return Put("docs/letter.txt", "mine"); }, "exists and is not a folder"},
      {"the description's folder",
       [&] {
         Put("src/kvrPack.built", "");
         return Path("src");
       },
       "patch.txt, which this build"},
      {"a folder above the description",
       [&] {
         Put("kvrPack.built", "");
         return root.string();
       },
       "patch.txt, which this build"},
      {"a folder holding a source",
       [&] {
         Put("src/files/kvrPack.built", "");
         return Path("src/files");
       },
       "readme.txt, which this build"},
  };
  for (const auto& c : cases) {
    const std::string outDir = c.setUp();
    const auto before = Snapshot();
    const PackRun run = Run({"build", "--force", Path("src/patch.txt"), outDir});
    EXPECT_EQ(run.code, 3) << c.name;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << "\n" << run.err;
    EXPECT_EQ(Snapshot(), before) << c.name;
    std::filesystem::remove_all(Path("docs"));
    std::filesystem::remove(Path("src/kvrPack.built"));
    std::filesystem::remove(Path("kvrPack.built"));
    std::filesystem::remove(Path("src/files/kvrPack.built"));
  }

  // Folders that happen to sit beside OUTDIR under the names a build uses
  // for its work are left alone.
  Put("out.kvrpack-new/mine.txt", "mine");
  Put("out.kvrpack-old/mine.txt", "mine");
  Put("out.kvrpack-old-1/mine.txt", "mine");
  ASSERT_EQ(Build().code, 0);
  EXPECT_TRUE(Exists("out/kvrPack.built"));
  ASSERT_EQ(Build({"--force"}).code, 0);
  for (const char* kept : {"out.kvrpack-new", "out.kvrpack-old", "out.kvrpack-old-1"})
    EXPECT_EQ(Read(std::string(kept) + "/mine.txt"), "mine") << kept;
}

// A build of a few hundred files shows a progress line on a terminal, and
// nothing where stderr is a file or a pipe.
TEST_F(PackBuildTest, ProgressLineOnlyOnATerminalForManyFiles) {
  std::string text =
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=P\nMODULE_NM_E=P\n"
      "VERSION=1\nPTNO=1\n";
  for (int n = 1; n <= 300; ++n) {
    const std::string name = "f" + std::to_string(n);
    Put("many/files/" + name, name);
    text += "FILE" + std::to_string(n) + "=0,files/" + name + "," + name + "\n";
  }
  Put("many/patch.txt", text);
  const PackRun shown = Run({"build", Path("many/patch.txt"), Path("out1")}, true);
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.err.find("\rkvrPack build: 300/300 files"), std::string::npos) << shown.err;
  EXPECT_LT(std::count(shown.err.begin(), shown.err.end(), '\r'), 110);
  const PackRun piped = Run({"build", Path("many/patch.txt"), Path("out2")}, false);
  EXPECT_EQ(piped.err.find("files"), std::string::npos) << piped.err;
  EXPECT_EQ(Run({"build", Description(), Path("out3")}, true).err.find('\r'), std::string::npos);
}

// check lists every problem of a folder by its key; 0 only when the tool loads it.
TEST_F(PackBuildTest, CheckNamesEachProblemByItsKey) {
  ASSERT_EQ(Build().code, 0);
  const std::string ini = Path("out/kvrIni.ini");
  const auto setRaw = [&](const std::string& key, const std::string& stored) {
    Put("out/kvrIni.ini", WriteProfileValue(Read("out/kvrIni.ini"), "INSTALL", key, stored));
  };
  const std::string good = Read("out/kvrIni.ini");
  const struct {
    std::function<void()> damage;
    const char* expected;
  } cases[] = {
      {[&] { std::filesystem::remove(Path("out/SET/x86/engine.dll")); },
       "FILE2: source SET\\x86\\engine.dll is missing"},
      {[&] { setRaw("FILES", EncodeValue("3")); }, "FILE3: missing (FILES is 3)"},
      {[&] { setRaw("FILES", EncodeValue("1")); }, "FILE2: beyond FILES = 1"},
      {[&] { setRaw("VERSION", "TPPK"); }, "VERSION: value does not decode"},
      {[&] { setRaw("TARGET", EncodeValue("7")); }, "TARGET: '7' is not 0 to 3"},
      {[&] { setRaw("FILE1", EncodeValue("0,readme.txt")); }, "FILE1: needs mode,source"},
      {[&] { setRaw("FILE1", EncodeValue(" 0,readme.txt,doc\\readme.txt")); },
       "FILE1: mode ' 0' is neither"},
      {[&] { setRaw("REGISTRY1", EncodeValue("0,HKEY_Local_Machine,S,V,x")); }, "REGISTRY1: hive"},
      // Told with what the run does: it reads the mode as a number.
      {[&] { setRaw("REGISTRY1", EncodeValue("2,HKEY_USERS,S,V,x")); },
       "REGISTRY1: mode '2' is neither 0 (quote the value) nor 1 (leave it): the tool leaves "
       "the value"},
      {[&] { setRaw("REGISTRY1", EncodeValue("00,HKEY_USERS,S,V,x")); },
       "REGISTRY1: mode '00' is neither 0 (quote the value) nor 1 (leave it): the tool quotes "
       "the value"},
      {[&] { setRaw("REGISTRY2", EncodeValue("0,HKEY_USERS,S,V,x")); },
       "REGISTRY2: beyond REGISTRIES = 1"},
      {[&] { setRaw("NOTES", EncodeValue("x")); }, "NOTES: not a key the tool reads"},
      {[&] { std::filesystem::remove_all(Path("out/SET")); }, "FILES: no SET\\<platform>\\ folder"},
      {[&] { std::filesystem::remove(ini); }, "kvrIni.ini is missing"},
      {[&] { Put("out/kvrIni.ini", "[OTHER]\r\nTARGET=KTK)\r\n"); }, "INSTALL: section missing"},
  };
  for (const auto& c : cases) {
    c.damage();
    const PackRun run = Run({"check", Path("out")});
    EXPECT_EQ(run.code, 1) << c.expected;
    // "FILE:LINE: KEY: ...", the line where the key is in kvrIni.ini.
    const std::string shown = std::regex_replace(run.err, std::regex(":[0-9]+: "), ": ");
    EXPECT_NE(shown.find(ini + ": " + c.expected), std::string::npos) << c.expected << "\n"
                                                                      << run.err;
    Put("out/kvrIni.ini", good);
    std::filesystem::create_directories(Path("out/SET/x86"));
    Put("out/SET/x86/engine.dll", Shifted(engine));
    Put("out/SET/x86/readme.txt", "new readme\r\n");
  }
  EXPECT_EQ(Run({"check", Path("out")}).code, 0);
  // Only the platform asked for is looked at.
  EXPECT_NE(
      Run({"check", "--platform", "x64", Path("out")}).err.find("SET\\x64\\readme.txt is missing"),
      std::string::npos);

  // Any bytes at all: a list of problems, never a crash.
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 131 + 7) & 0xFF);
  Put("out/kvrIni.ini", "[INSTALL]\nFILES=" + EncodeValue("99") + "\n" + noise);
  EXPECT_EQ(Run({"check", Path("out")}).code, 1);
}

}  // namespace
}  // namespace kvr::pack
