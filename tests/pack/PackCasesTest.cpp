// What check and build refuse, warn about or accept, one row each: a change
// to a small plain description (or an extra step), the command line, the exit
// code and a fragment of what it prints. Refusals name file, line and key and
// say what to do; a refused build leaves nothing beside OUTDIR.
#include <algorithm>
#include <functional>

#include "PackFixture.h"

namespace kvr::pack {
namespace {

class PackCasesTest : public PackFixture {
 protected:
  PackCasesTest() {
    Put("src/files/readme.txt", "new readme\r\n");
    Put("src/files/engine.dll", "MZ engine");
    Put("src/other/engine.dll", "another engine");
    for (const char* name : {"q?.dll", "lt<gt>.dll", "aux.dll", "Lpt3.Any.Ext", "trail.", "space "})
      Put(std::string("src/odd/") + name, "x");
  }

  // The base description, one line each; `changes` replace the line of their
  // key (an empty text blanks it) or are added at the end (line 15 up).
  std::string Description(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> lines = SampleDescriptionLines();
    lines.push_back("REGISTRY1=0,HKEY_LOCAL_MACHINE,SOFTWARE\\Kovra,AppPath,-");
    lines.push_back("PRODUCT_BITS=64");
    for (const auto& change : changes) {
      const std::string start = change.first + "=";
      const auto at = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.rfind(start, 0) == 0; });
      if (at == lines.end())
        lines.push_back(change.second);
      else
        *at = change.second;
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return Put("src/patch.txt", text);
  }

  // A work or former folder of a build left beside OUTDIR.
  bool WorkLeftBeside() const {
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().filename().string().rfind("out.kvrpack", 0) == 0) return true;
    return false;
  }
};

TEST_F(PackCasesTest, EachDescriptionGetsItsExitCodeAndMessage) {
  using Changes = std::vector<std::pair<std::string, std::string>>;
  const auto file1 = [](const std::string& value) { return Changes{{"FILE1", "FILE1=" + value}}; };
  const auto reg1 = [](const std::string& value) {
    return Changes{{"REGISTRY1", "REGISTRY1=" + value}};
  };
  const std::function<void()> none;
  const struct {
    Changes changes;
    std::vector<std::string> args;  // {DESC}, {OUT} and {ROOT} are replaced; empty: build
    int code;
    std::string fragment;  // of what it prints; ":LINE: KEY: ..." after the description's name
    std::function<void()> before = nullptr;
    std::function<bool(const PackRun&)> after = nullptr;  // what it left holds
  } cases[] = {
      // Names Windows cannot hold, as sources and as destinations.
      {file1("0,odd/q?.dll,bin\\q.dll"), {}, 1, ":11: FILE1: source 'q?.dll' has '?'"},
      {file1("0,odd/lt<gt>.dll,bin\\q.dll"), {}, 1, ":11: FILE1: source 'lt<gt>.dll' has '<'"},
      {file1("0,odd/aux.dll,bin\\q.dll"), {}, 1, "FILE1: source 'aux.dll' is a device name"},
      {file1("0,odd/Lpt3.Any.Ext,bin\\q.dll"), {}, 1, "source 'Lpt3.Any.Ext' is a device name"},
      {file1("0,odd/trail.,bin\\q.dll"), {}, 1, "source 'trail.' ends with a dot"},
      {file1("0,odd/space ,bin\\q.dll"), {}, 1, "source 'space ' ends with a space"},
      {file1("0,files/readme.txt,bin\\CON"),
       {},
       1,
       ":11: FILE1: destination 'bin\\CON' its part 'CON' is a device name"},
      {file1("0,files/readme.txt,bin\\nul.txt"), {}, 1, "part 'nul.txt' is a device name"},
      {file1("0,files/readme.txt,com9"), {}, 1, "destination 'com9' is a device name"},
      {file1("0,files/readme.txt,bin\\a?b*.txt"), {}, 1, "part 'a?b*.txt' has '?'"},
      {file1("0,files/readme.txt,bin\\a|b.txt"), {}, 1, "has '|'"},
      {file1("0,files/readme.txt,bin\\a\"b.txt"), {}, 1, "has '\"'"},
      {file1("0,files/readme.txt,bin\\a\x01.txt"), {}, 1, "has a control character (code 1)"},
      {file1("0,files/readme.txt,bin\\a.txt."), {}, 1, "part 'a.txt.' ends with a dot"},
      {file1("0,files/readme.txt,bin \\a.txt"), {}, 1, "part 'bin ' ends with a space"},
      {file1("0,files/readme.txt,."), {}, 1, "destination '.' is '.', which names a folder"},
      {file1("0,files/readme.txt,bin\\.\\x.dll"), {}, 1, "its part '.' is '.'"},
      {file1("0,files/readme.txt,bin\\x.dll"), {}, 0, "built "},
      // Levels that every PC answers with 12, doing nothing.
      {{{"PTNO", "PTNO=0"}}, {}, 1, ":10: PTNO: '0' is not above any installed level"},
      {{{"PTNO", "PTNO=-1"}}, {}, 1, ":10: PTNO: '-1' is not above any installed level"},
      {{{"MODULE_TYPE", "MODULE_TYPE=1"}, {"SPNO64", "SPNO64=0"}},
       {},
       1,
       ":9: SPNO64: '0' is not above any installed level: every PC answers 12"},
      // Finishing at the next restart: a switch, written by --restart-replace.
      {{{"RESTART_REPLACE", "RESTART_REPLACE=2"}},
       {},
       1,
       "RESTART_REPLACE: '2' is neither 0 nor 1: the tool stops with exit code 5"},
      {{},
       {"build", "--restart-replace", "{DESC}", "{OUT}"},
       0,
       "built ",
       none,
       [this](const PackRun&) {
         return Run({"show", Path("out/kvrIni.ini")}).out.find("RESTART_REPLACE") !=
                std::string::npos;
       }},
      // Taking the patch back: a switch too, written by --revertible over
      // whatever the description said.
      {{{"REVERTIBLE", "REVERTIBLE=2"}},
       {},
       1,
       "REVERTIBLE: '2' is neither 0 nor 1: the tool stops with exit code 5"},
      {{{"REVERTIBLE", "REVERTIBLE=yes"}},
       {},
       1,
       "REVERTIBLE: 'yes' is neither 0 nor 1: the tool stops with exit code 5"},
      {{{"REVERTIBLE", "REVERTIBLE=0"}},
       {"build", "--revertible", "{DESC}", "{OUT}"},
       0,
       "built ",
       none,
       [this](const PackRun&) {
         const std::string shown = Run({"show", Path("out/kvrIni.ini")}).out;
         return shown.find("REVERTIBLE = 1\n") != std::string::npos &&
                shown.find("REVERTIBLE = 0") == std::string::npos;
       }},
      // Platform names: Windows does not tell x64 from X64.
      {{},
       {"build", "--platform", "x64", "--platform", "X64", "{DESC}", "{OUT}"},
       0,
       "1 platform(s)"},
      {{{"FILE2.X64", "FILE2.X64=other/engine.dll"}},
       {"build", "--platform", "x64", "{DESC}", "{OUT}"},
       0,
       "built ",
       none,
       [this](const PackRun&) { return Read("out/SET/x64/engine.dll") == "bopuifs!fohjof"; }},
      // OUTDIR spelled with a separator or "." at its end is OUTDIR.
      {{},
       {"build", "{DESC}", "{ROOT}/out/"},
       0,
       "built ",
       none,
       [this](const PackRun&) { return Exists("out/kvrIni.ini"); }},
      {{},
       {"build", "{DESC}", "{ROOT}/out\\"},
       0,
       "built ",
       none,
       [this](const PackRun&) { return Exists("out/kvrIni.ini"); }},
      {{},
       {"build", "{DESC}", "{ROOT}/out/."},
       0,
       "built ",
       none,
       [this](const PackRun&) { return Exists("out/kvrIni.ini"); }},
      {{}, {"build", "{DESC}", ""}, 2, "OUTDIR is empty"},
      // What an interrupted build left is removed by the next; nothing else.
      {{},
       {},
       0,
       "built ",
       [this] {
         Put("out.kvrpack-new-3/kvrPack.built", "");
         Put("out.kvrpack-new-3/SET/x86/big.dll", "stopped half way");
         std::filesystem::create_directories(Path("out.kvrpack-new-4"));
         Put("out.kvrpack-old-2/kvrPack.built", "");
         Put("out.kvrpack-new-5/mine.txt", "not kvrPack's");
       },
       [this](const PackRun&) {
         return !Exists("out.kvrpack-new-3") && !Exists("out.kvrpack-new-4") &&
                !Exists("out.kvrpack-old-2") && Read("out.kvrpack-new-5/mine.txt") != "";
       }},
      // Registry lines.
      {reg1("0,HKEY_LOCAL_MACHINE,SOFTWARE/Kovra,AppPath,-"),
       {},
       1,
       ":13: REGISTRY1: key 'SOFTWARE/Kovra' has '/'"},
      {reg1("0,HKEY_LOCAL_MACHINE,\\SOFTWARE\\Kovra,AppPath,-"),
       {},
       1,
       ":13: REGISTRY1: key '\\SOFTWARE\\Kovra' starts with '\\'"},
      // No field can be empty: the tool takes a run of commas for one, so a
      // key's default value cannot be named and the fields after it shift.
      {reg1("0,HKEY_CLASSES_ROOT,.kvr,,-"),
       {},
       1,
       ":13: REGISTRY1: the value name is empty (two commas in a row): the tool takes a run of "
       "commas for one and skips commas at the start, so no field can be empty or hold a comma, "
       "and a key's default (unnamed) value cannot be named, so the tool cannot quote it; it "
       "finds 4 of the five fields and stops with exit code 5"},
      {reg1("0,HKEY_CLASSES_ROOT,kvr\\shell\\open\\command,,\"C:\\Program Files\\Kovra\\kvr.exe\","
            "\"%1\""),
       {},
       1,
       "; it reads the fields after it one place early: value name '\"C:\\Program "
       "Files\\Kovra\\kvr.exe\"', value data '\"%1\"', so a run quotes another value than the "
       "line names, or stops with exit code 6 where that one is missing"},
      {reg1("0,HKEY_LOCAL_MACHINE,SOFTWARE\\Kovra,AppPath,"),
       {},
       1,
       ":13: REGISTRY1: the value data is empty (a comma at the end)",
       none,
       [](const PackRun& run) {
         return run.err.find("write '-' as the value data") != std::string::npos;
       }},
      {reg1(",0,HKEY_LOCAL_MACHINE,SOFTWARE\\Kovra,AppPath,-"),
       {},
       1,
       ":13: REGISTRY1: the mode is empty (a comma at the start)"},
      {{},
       {"check", "{OUT}"},
       1,
       "REGISTRY1: the value name is empty (two commas in a row)",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         Run({"set", Path("out/kvrIni.ini"), "INSTALL", "REGISTRY1",
              "0,HKEY_CLASSES_ROOT,kvr\\shell\\open\\command,,\"C:\\Program "
              "Files\\kvr.exe\",\"%1\""});
       },
       [](const PackRun& run) {
         return run.err.find("value name '\"C:\\Program Files\\kvr.exe\"'") != std::string::npos &&
                run.err.find("hive") == std::string::npos;
       }},
      {reg1("0,HKEY_CURRENT_USER,Software\\Kovra,AppPath,-"),
       {},
       0,
       ":13: warning: REGISTRY1: HKEY_CURRENT_USER is the hive of the user who runs the tool"},
      {{{"PRODUCT_BITS", ""}},
       {},
       0,
       ":13: warning: REGISTRY1: the tool sees the 64-bit registry: a 32-bit product keeps this "
       "key under SOFTWARE\\WOW6432Node\\; if the product is 64-bit, say so with PRODUCT_BITS=64"},
      {{{"PRODUCT_BITS", "PRODUCT_BITS=32"}},
       {},
       1,
       ":13: REGISTRY1: the tool sees the 64-bit registry: this 32-bit product"},
      {{{"PRODUCT_BITS", "PRODUCT_BITS=32"},
        {"REGISTRY1", "REGISTRY1=0,HKEY_LOCAL_MACHINE,SOFTWARE\\WOW6432Node\\Kovra,AppPath,-"}},
       {},
       0,
       "built "},
      {{{"PRODUCT_BITS", "PRODUCT_BITS=x64"}},
       {},
       1,
       ":14: PRODUCT_BITS: 'x64' is neither 32 nor 64"},
      {{{"PRODUCT_BITS", ""}},
       {"check", "--product-bits", "64", "{OUT}"},
       0,
       "ok: ",
       [this] {
         Run({"build", "--force", Path("src/patch.txt"), Path("out")});
       }},
      {{}, {"check", "--product-bits", "65", "{OUT}"}, 2, "--product-bits takes 32 or 64"},
      // A folder built from a description with PRODUCT_BITS remembers it.
      {{},
       {"check", "{OUT}"},
       0,
       "ok: ",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       },
       [](const PackRun& run) { return run.err.find("64-bit registry") == std::string::npos; }},
      // How the description is written: numbering, encoding, line ends.
      {{{"FILE999999", "FILE999999=0,files/readme.txt,x.txt"}},
       {},
       1,
       "FILE3 to FILE999998: missing: FILE1 to FILE999999 must all be there",
       none,
       [](const PackRun& run) { return std::count(run.err.begin(), run.err.end(), '\n') < 5; }},
      // The largest number the tool reads, and one past it, which it never reads.
      {{{"FILE999999", "FILE2147483647=0,files/readme.txt,x.txt"}},
       {},
       1,
       "FILE3 to FILE2147483646: missing: FILE1 to FILE2147483647 must all be there",
       none,
       [](const PackRun& run) { return std::count(run.err.begin(), run.err.end(), '\n') < 5; }},
      {{{"FILE999999", "FILE2147483648=0,files/readme.txt,x.txt"}},
       {},
       1,
       "FILE2147483648: not a key of the patch description"},
      {{},
       {},
       1,
       "looks like UTF-16 text without a byte-order mark",
       [this] { Put("src/patch.txt", std::string("[\0I\0N\0S\0T\0A\0L\0L\0]\0\n\0", 20)); }},
      {{},
       {},
       0,
       "built ",
       [this] {
         std::string text = Read("src/patch.txt");
         std::replace(text.begin(), text.end(), '\n', '\r');
         Put("src/patch.txt", text);
       }},
      {{},
       {"show", "{ROOT}/shown.ini"},
       0,
       "TARGET = 0",
       [this] { Put("shown.ini", "[INSTALL]\r\n; TARGET=KTK)\r\nTARGET=KTK)\r\n;x\r\n"); },
       [](const PackRun& run) { return run.out == "[INSTALL]\nTARGET = 0\n"; }},
      // Short options; --quiet leaves only errors.
      {{{"PRODUCT_BITS", ""}},
       {"build", "-q", "-f", "-p", "X86", "{DESC}", "-o", "{OUT}"},
       0,
       "",
       none,
       [this](const PackRun& run) {
         return run.out.empty() && run.err.empty() && Exists("out/SET/X86/readme.txt");
       }},
      {{{"PRODUCT_BITS", ""}},
       {"check", "-q", "{OUT}"},
       0,
       "",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       },
       [](const PackRun& run) { return run.out.empty() && run.err.empty(); }},
      {{{"PTNO", "PTNO=0"}}, {"build", "-q", "{DESC}", "{OUT}"}, 1, ":10: PTNO: '0'"},
      // verify on a PC whose install directory leaves no room for a destination.
      {{},
       {"verify", "--windows-dir", "{ROOT}/windows", "{OUT}"},
       1,
       "Kovra.ini: the patch itself has no problem, so this PC's install information does not fit "
       "it",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         Put("windows/Kovra.ini", "");
         for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                  {"VERSION", "10.0"}, {"DIR", "C:\\" + std::string(250, 'd')}})
           Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, value});
       }},
      // check sees no PC: it says which service pack the patch must be offered to.
      {{},
       {"check", "{OUT}"},
       0,
       "note: a patch of service pack 1: the tool applies it on a PC of any service pack, so "
       "offer it only to PCs at service pack 1",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       }},
      // Registry keys whose first key no PC has below its hive.
      {reg1("0,HKEY_USERS,Software\\Kovra,AppPath,-"),
       {},
       1,
       ":13: REGISTRY1: HKEY_USERS holds one key per loaded user profile"},
      {reg1("0,HKEY_LOCAL_MACHINE,NOSUCHROOT\\Kovra,AppPath,-"),
       {},
       1,
       ":13: REGISTRY1: HKEY_LOCAL_MACHINE holds only the system's own keys"},
      {reg1("0,HKEY_USERS,S-1-5-21-1-2-3-1001\\Software\\Kovra,AppPath,-"),
       {},
       0,
       ":13: warning: REGISTRY1: HKEY_USERS\\S-1-5-21-1-2-3-1001 is one user's profile"},
      {reg1("0,HKEY_USERS,.DEFAULT\\Software\\Kovra,AppPath,-"), {}, 0, "built "},
      {reg1("0,HKEY_LOCAL_MACHINE,system\\Kovra,AppPath,-"), {}, 0, "built "},
      // A destination whose folder the product's tree lacks: the tool creates none.
      {{},
       {"check", "--tree", "{ROOT}/tree", "{OUT}"},
       1,
       "FILE2: destination 'bin\\engine.dll': its folder 'bin' is not in the product's tree",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         std::filesystem::create_directories(Path("tree/DOC"));
       },
       [](const PackRun& run) { return run.err.find("'doc'") == std::string::npos; }},
      // A destination that is a folder in the product's tree: the tool replaces files only.
      {{},
       {"check", "--tree", "{ROOT}/tree", "{OUT}"},
       1,
       "FILE2: destination 'bin\\engine.dll' is a folder in the product's tree",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         Put("tree/doc/readme.txt", "old readme");
         std::filesystem::create_directories(Path("tree/Bin/Engine.DLL/x"));
       },
       [](const PackRun& run) { return run.err.find("FILE1") == std::string::npos; }},
      {file1("0,files/readme.txt,bin\\plugins"),
       {"check", "--tree", "{ROOT}/tree", "{OUT}"},
       1,
       "FILE1: destination 'bin\\plugins' is a folder in the product's tree",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         Put("tree/bin/engine.dll", "old engine");
         std::filesystem::create_directories(Path("tree/bin/plugins"));
       },
       [](const PackRun& run) { return run.err.find("FILE2") == std::string::npos; }},
      {{},
       {"check", "--tree", "{ROOT}/no-tree", "{OUT}"},
       3,
       "no-tree: no such folder",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       }},
      // One folder spelled two ways: Windows takes both for one (ASCII letters
      // fold; the trail byte of a double-byte character is no letter: 'ア' is
      // 83 41 and 'ヂ' 83 61 in code page 932).
      {file1("0,files/readme.txt,BIN\\readme.txt"),
       {},
       0,
       ":12: warning: FILE2: destination 'bin\\engine.dll': its folder 'bin' is spelled 'BIN' "
       "by FILE1 (line 11): Windows takes both for one folder"},
      {file1("0,files/readme.txt,Bin\\readme.txt"),
       {"check", "{OUT}"},
       0,
       "warning: FILE2: destination 'bin\\engine.dll': its folder 'bin' is spelled 'Bin' by FILE1 "
       "(line ",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       }},
      {{{"FILE1", "FILE1=0,files/readme.txt,ア\\doc\\readme.txt"},
        {"FILE2", "FILE2=1,files\\engine.dll,ヂ\\DOC\\engine.dll"}},
       {"build", "--codepage", "932", "{DESC}", "{OUT}"},
       0,
       "built ",
       none,
       [](const PackRun& run) { return run.err.find("spelled") == std::string::npos; }},
      {{{"FILE1", "FILE1=0,files/readme.txt,アpp\\readme.txt"},
        {"FILE2", "FILE2=1,files\\engine.dll,アPP\\engine.dll"}},
       {"build", "--codepage", "932", "{DESC}", "{OUT}"},
       0,
       ":12: warning: FILE2: destination 'アPP\\engine.dll': its folder 'アPP' is spelled 'アpp' "
       "by "
       "FILE1 (line 11)"},
      // A blank at the edge of a name is part of it on Windows.
      {file1("0,files/readme.txt, bin\\x.dll"),
       {},
       1,
       ":11: FILE1: destination ' bin\\x.dll' its part ' bin' starts with a space"},
      {{},
       {"show", "{ROOT}/shown.ini"},
       0,
       "FILE1 = \"0, files/a.txt,bin\\a.txt\"",
       [this] {
         Run({"set", Path("shown.ini"), "INSTALL", "FILE1", "0, files/a.txt,bin\\a.txt"});
       }},
      // A plain description given to show: said once, with what takes it.
      {{},
       {"show", "{DESC}"},
       1,
       "patch.txt: its values are not encoded: this looks like a plain description, which "
       "kvrPack build takes",
       none,
       [](const PackRun& run) {
         return run.err.find("does not decode") == std::string::npos &&
                std::count(run.err.begin(), run.err.end(), '\n') == 1;
       }},
      // check --json names kvrPatch.exe for a problem of kvrPatch.exe.
      {{},
       {"check", "--json", "{OUT}"},
       0,
       "kvrPatch.exe is missing",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       },
       [this](const PackRun& run) {
         return run.out.find("{\"file\": \"" + Path("out/kvrPatch.exe") +
                             "\", \"line\": 0, \"key\": \"\", \"severity\": \"warning\", "
                             "\"text\": \"kvrPatch.exe is missing") != std::string::npos;
       }},
      // check --json gives the line of a key's problem in kvrIni.ini.
      {{},
       {"check", "--json", "{OUT}"},
       1,
       "\"key\": \"FILE2\"",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         std::filesystem::remove(Path("out/SET/x86/engine.dll"));
       },
       [](const PackRun& run) {
         return run.out.find("\"line\": 0, \"key\": \"FILE2\"") == std::string::npos;
       }},
      // A PATCHDIR that is not there, or whose kvrIni.ini cannot be read: every
      // command says so on stderr, without a document; plan's own code is 13.
      {{},
       {"check", "--json", "{ROOT}/nothere"},
       3,
       "nothere: no such folder",
       none,
       [](const PackRun& run) { return run.out.empty(); }},
      {{},
       {"verify", "--json", "--windows-dir", "{ROOT}", "{ROOT}/nothere"},
       3,
       "nothere: no such folder",
       none,
       [](const PackRun& run) { return run.out.empty(); }},
      {{},
       {"plan", "--json", "--windows-dir", "{ROOT}", "{ROOT}/nothere"},
       13,
       "nothere: no such folder",
       none,
       [](const PackRun& run) { return run.out.empty(); }},
      {{},
       {"check", "{OUT}"},
       3,
       "kvrIni.ini: cannot be read",
       [this] { std::filesystem::create_directories(Path("out/kvrIni.ini")); }},
      {{},
       {"plan", "--windows-dir", "{ROOT}", "{OUT}"},
       13,
       "kvrIni.ini: cannot be read",
       [this] { std::filesystem::create_directories(Path("out/kvrIni.ini")); }},
      // The install information named only where the loader reached it.
      {{},
       {"verify", "--windows-dir", "{ROOT}/windows", "{OUT}"},
       1,
       "kvrIni.ini: the tool cannot load it (the problems of the patch are listed above)",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         std::filesystem::remove(Path("out/kvrIni.ini"));
       }},
      // A Windows path names no folder of Linux.
      {{},
       {"verify", "--windows-dir", "C:\\Windows", "{OUT}"},
       3,
       "--windows-dir C:\\Windows is a Windows path",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
       }},
      {{},
       {"plan", "--windows-dir", "{ROOT}/windows", "{OUT}"},
       13,
       "the install directory C:\\Kovra is a Windows path",
       [this] {
         Run({"build", Path("src/patch.txt"), Path("out")});
         for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                  {"VERSION", "10.0"}, {"DIR", "C:\\Kovra"}})
           Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, value});
       }},
      // --tool takes only the tool: its version record names it.
      {{},
       {"build", "--tool", "{ROOT}/tool.exe", "{DESC}", "{OUT}"},
       0,
       "built ",
       [this] { Put("tool.exe", MinimalExe()); }},
      {{},
       {"build", "--tool", "{ROOT}/tool.exe", "{DESC}", "{OUT}"},
       1,
       "--tool: not kvrPatch: its version record names it 'kvrPack, the companion of kvrPatch'",
       [this] { Put("tool.exe", MinimalExe("kvrPack, the companion of kvrPatch")); }},
      {{},
       {"build", "--tool", "{ROOT}/tool.exe", "{DESC}", "{OUT}"},
       1,
       "--tool: a Windows program without a version record naming it kvrPatch",
       [this] { Put("tool.exe", MinimalExe("")); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(Path("out"));
    const std::string description = Description(c.changes);
    if (c.before) c.before();
    std::vector<std::string> args = c.args;
    if (args.empty()) args = {"build", "{DESC}", "{OUT}"};
    std::string shown;
    for (std::string& arg : args) {
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"{DESC}", description},
                                        {"{OUT}", Path("out")},
                                        {"{ROOT}", root.string()}})
        if (const auto at = arg.find(name); at != std::string::npos)
          arg.replace(at, name.size(), value);
      shown += "'" + arg + "' ";
    }
    const PackRun run = Run(args);
    const std::string printed = run.err + run.out;
    for (const auto& change : c.changes) shown += "[" + change.second + "] ";
    EXPECT_EQ(run.code, c.code) << shown << "\n" << run.err;
    EXPECT_NE(printed.find(c.fragment), std::string::npos) << shown << "\n" << run.err << run.out;
    // ":LINE: KEY: ..." follows the description's name.
    if (c.fragment[0] == ':') {
      EXPECT_NE(printed.find(description + c.fragment), std::string::npos) << shown;
    }
    if (c.code == 1 && args[0] == "build") {
      EXPECT_FALSE(Exists("out")) << shown;
    }
    if (args[0] == "build" && !c.before) {
      EXPECT_FALSE(WorkLeftBeside()) << shown;
    }
    if (c.after) {
      EXPECT_TRUE(c.after(run)) << shown;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().filename().string().rfind("out.kvrpack", 0) == 0)
        std::filesystem::remove_all(entry.path());
  }
}

}  // namespace
}  // namespace kvr::pack
