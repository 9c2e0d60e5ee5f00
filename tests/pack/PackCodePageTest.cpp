// Names that are not ASCII: the tool hands them to Windows' ANSI functions as
// they are, so build stores them in the code page of the PCs the patch is for
// and check says which PCs those are.
#include <cstdio>
#include <map>

#include "PackFixture.h"
#include "output/JsonText.h"
#include "settings/PatchDescription.h"
#include "settings/RunContext.h"

namespace kvr::pack {
namespace {

// 表示.dll in code page 932: 表 ends with 0x5C, a backslash's byte.
const char kDisplayDllSjis[] = "\x95\x5c\x8e\xa6.dll";
const char kReadmeSjis[] = "\x90\xe0\x96\xbe.txt";  // 説明.txt

class PackCodePageTest : public PackFixture {
 protected:
  // The product at level 2, installed in "product", its install
  // information in "windows".
  void InstallProduct() {
    std::filesystem::create_directories(Path("windows"));
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"VERSION", "10.0"},
             {"PTNO", "2"},
             {"ORSA_INST", "ORSA未インストール"},
             {"DIR", *MakeHostPlatform()->SeamPath(Path("product"))}})
      ASSERT_EQ(Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, value}).code, 0);
  }
};

// diff -> build -> the tool's own loader, on a PC whose ANSI code page is 932.
TEST_F(PackCodePageTest, JapaneseNamesRoundTripUnderCodePage932) {
  Put("old/bin/engine.dll", "engine 1");
  Put("new/bin/engine.dll", "engine 1");
  Put("new/bin/表示.dll", "display");
  Put("new/doc/説明.txt", "readme");
  Put("desc/patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\nMODULE_NM_E=Patch 3\n"
      "VERSION=10.0\nPTNO=3\n");
  PackRun run =
      Run({"diff", "--shift", "1", "--into", Path("desc/patch.txt"), Path("old"), Path("new")});
  ASSERT_EQ(run.code, 0) << run.err;
  // The texts are Japanese: 932 is taken, and the author told.
  run = Run({"build", Path("desc/patch.txt"), Path("out")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("FILE1: '1,表示.dll,bin\\表示.dll' is not ASCII and is stored in code "
                         "page 932 (Japanese): the patch works only on PCs whose ANSI code page "
                         "(system locale) is 932"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Read("out/SET/x86/表示.dll"), "ejtqmbz");  // shifted, under its own name

  const auto host = MakeHostPlatform();
  ASSERT_TRUE(host->UseAnsiCodePage(932));
  host->SetModulePath(*host->SeamPath(Path("out")) + "\\kvrPatch.exe");
  RunContext context;
  LoadPatchDescription(context, host->process(), host->files(), host->profile());
  ASSERT_EQ(context.files.size(), 2u);
  EXPECT_EQ(context.files[0].sourceName.str(), kDisplayDllSjis);
  EXPECT_EQ(context.files[0].destPath.str(), std::string("bin\\") + kDisplayDllSjis);
  EXPECT_EQ(context.files[1].sourceName.str(), kReadmeSjis);
  EXPECT_EQ(context.files[1].destPath.str(), std::string("doc\\") + kReadmeSjis);
  // The tool's own path, read through the seam as the tool reads it.
  const std::string stored =
      std::string(context.toolDir.c_str()) + "\\SET\\x86\\" + context.files[0].sourceName.str();
  const auto file = host->files().openRead(stored.c_str());
  ASSERT_TRUE(file);
  char bytes[16];
  EXPECT_EQ(*file->read(bytes, sizeof bytes), 7u);

  // check: a warning until the PCs' code page is said; an error for others.
  const struct {
    std::vector<std::string> options;
    int code;
    const char* expected;  // nullptr: no word of code pages
  } cases[] = {
      {{}, 0, "warning: FILE2: '1,説明.txt,doc\\説明.txt' is not ASCII"},
      {{"--codepage", "932"}, 0, nullptr},
      {{"--codepage=1252"},
       1,
       "FILE1: '1,表示.dll,bin\\表示.dll' is stored in code page 932 (Japanese): on PCs whose ANSI "
       "code page is 1252 (--codepage) the tool does not find the file (exit code 2)"},
      {{"--codepage", "850"}, 2, "--codepage takes 932 (Japanese Windows) or 1252"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("out"));
    run = Run(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.expected)
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err.find("code page"), std::string::npos) << run.err;
  }

  // plan, on a PC whose product has the files under those names: it fits.
  Put("product/bin/表示.dll", "old");
  Put("product/doc/説明.txt", "old");
  ASSERT_NO_FATAL_FAILURE(InstallProduct());
  run = Run({"plan", "--windows-dir", Path("windows"), Path("out")});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
}

// What Python's json module reads from `document` (strict UTF-8) at `key`
// of the top level, printed as UTF-8; "INVALID: ..." when it cannot be read.
std::string JsonMember(const std::string& file, const std::string& document,
                       const std::string& key) {
  std::ofstream(file, std::ios::binary) << document;
  const std::string command =
      "/usr/bin/python3 -c 'import json, sys\n"
      "try:\n"
      "    d = json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\"))\n"
      "except ValueError as e:\n"
      "    sys.stdout.buffer.write((\"INVALID: \" + str(e)).encode()); sys.exit()\n"
      "v = d.get(sys.argv[2]) if sys.argv[2] else \"\"\n"
      "sys.stdout.buffer.write(json.dumps(v, ensure_ascii=False).encode())' " +
      file + " '" + key + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  if (pipe) ::pclose(pipe);
  return out;
}

// Every --json document is valid UTF-8 with the names of a code-page-932
// patch converted, where the seam spells them in that code page.
TEST_F(PackCodePageTest, JsonDocumentsAreUtf8WithNamesOfCodePage932) {
  Put("desc/files/説明.txt", "readme");
  Put("desc/patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正パッチ 3\nMODULE_NM_E=Patch 3\n"
      "VERSION=10.0\nPTNO=3\nFILE1=0,files/説明.txt,doc\\説明.txt\n");
  ASSERT_EQ(Run({"build", "--codepage", "932", Path("desc/patch.txt"), Path("out")}).code, 0);
  Put("product/doc/説明.txt", "old");
  ASSERT_NO_FATAL_FAILURE(InstallProduct());
  const std::string json = Path("document.json");
  const auto plan = [&] {
    return Run({"plan", "--json", "--windows-dir", Path("windows"), Path("out")});
  };

  // A source whose bytes are not the built ones: the run stops at its name.
  Put("out/SET/x86/説明.txt", "damaged");
  PackRun run = plan();
  EXPECT_EQ(run.code, 5) << run.out << run.err;
  EXPECT_EQ(JsonMember(json, run.out, "stopsAt"), "\"SET\\\\x86\\\\説明.txt\"") << run.out;
  // A source that is missing: named by the sources item.
  std::filesystem::remove(Path("out/SET/x86/説明.txt"));
  run = plan();
  EXPECT_NE(JsonMember(json, run.out, "items").find("\"name\": \"SET\\\\x86\\\\説明.txt\""),
            std::string::npos)
      << run.out;

  // Every other command's document, on the same folder and PC.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"check", "--json", Path("out")},
           std::vector<std::string>{"verify", "--json", "--windows-dir", Path("windows"),
                                    Path("out")},
           std::vector<std::string>{"show", "--json", Path("out/kvrIni.ini")},
           std::vector<std::string>{"level", "--json", "--windows-dir", Path("windows")},
       }) {
    run = Run(args);
    EXPECT_EQ(JsonMember(json, run.out, "").rfind("INVALID", 0), std::string::npos)
        << args[0] << ": " << run.out;
  }
  // A key named in code page 932 in a settings file, shown by its text.
  Put("raw.ini", "[INSTALL]\n\x90\xe0\x96\xbe=x\n");
  run = Run({"show", "--json", Path("raw.ini")});
  EXPECT_NE(JsonMember(json, run.out, "keys").find("\"name\": \"説明\""), std::string::npos)
      << run.out;
}

// Whatever bytes reach a JSON text, the document stays UTF-8: well-formed
// characters as they are, every other byte as \xNN.
TEST(JsonText, WritesBytesThatAreNotUtf8AsEscapes) {
  const std::map<std::string, std::string> cases = {
      {"説明.txt", "\"説明.txt\""},
      {"\x90\xe0\x96\xbe.txt", R"("\\x90\\xE0\\x96\\xBE.txt")"},  // 説明.txt in code page 932
      {"a\"b\\c\n\x01", R"("a\"b\\c\n\u0001")"},
      {"\xc0\x80", R"("\\xC0\\x80")"},                    // an overlong form of U+0000
      {"\xed\xa0\x80", R"("\\xED\\xA0\\x80")"},           // a surrogate
      {"\xf4\x90\x80\x80", R"("\\xF4\\x90\\x80\\x80")"},  // above U+10FFFF
      {"\xe8\xaa", R"("\\xE8\\xAA")"},                    // a character cut short
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},       // U+1F600
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << text;
}

// The code page build stores names in: given, implied by Japanese texts, or
// refused for want of one; a name the code page lacks is refused by its key.
TEST_F(PackCodePageTest, BuildStoresNamesInTheCodePageOfThePcs) {
  Put("src/files/説明.txt", "j");
  Put("src/files/café.txt", "w");
  const struct {
    const char* codePage;  // nullptr: not given
    const char* moduleName;
    const char* source;
    int code;
    std::string expected;  // in the output, or the FILE1 line of kvrIni.ini decoded
  } cases[] = {
      {nullptr, "P", "説明.txt", 1,
       "FILE1: '0,説明.txt,doc\\x' has a name that is not ASCII: the tool reads names in the "
       "PC's ANSI code page"},
      {"1252", "P", "説明.txt", 1,
       "FILE1: '説' (U+8AAC) has no counterpart in code page 1252 (Western European)"},
      {"932", "P", "café.txt", 1, "'é' (U+00E9) has no counterpart in code page 932 (Japanese)"},
      {"850", "P", "café.txt", 2, "kvrPack build: --codepage takes 932 (Japanese Windows) or 1252"},
      {"1252", "P", "café.txt", 0, "0,caf\xe9.txt,doc\\x"},
      {"932", "P", "説明.txt", 0, std::string("0,") + kReadmeSjis + ",doc\\x"},
      {nullptr, "修正", "説明.txt", 0, std::string("0,") + kReadmeSjis + ",doc\\x"},
      {"1252", "修正", "café.txt", 0, "0,caf\xe9.txt,doc\\x"},
  };
  for (const auto& c : cases) {
    Put("src/patch.txt", std::string("[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=") +
                             c.moduleName + "\nMODULE_NM_E=P\nVERSION=1\nPTNO=1\nFILE1=0,files/" +
                             c.source + ",doc\\x\n");
    std::vector<std::string> args = {"build", "--force"};
    if (c.codePage) args.insert(args.end(), {"--codepage", c.codePage});
    args.insert(args.end(), {Path("src/patch.txt"), Path("out")});
    const PackRun run = Run(args);
    EXPECT_EQ(run.code, c.code) << c.source << "\n" << run.err;
    if (c.code != 0) {
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
      continue;
    }
    EXPECT_NE(Read("out/kvrPack.built")
                  .find(std::string("CODEPAGE=") + (c.codePage ? c.codePage : "932")),
              std::string::npos);
    // The stored bytes, read as the tool reads them.
    const auto host = MakeHostPlatform();
    ASSERT_TRUE(host->UseAnsiCodePage(c.codePage ? std::stoi(c.codePage) : 932));
    host->SetModulePath(*host->SeamPath(Path("out")) + "\\kvrPatch.exe");
    RunContext context;
    LoadPatchDescription(context, host->process(), host->files(), host->profile());
    ASSERT_EQ(context.files.size(), 1u);
    EXPECT_EQ("0," + context.files[0].sourceName.str() + "," + context.files[0].destPath.str(),
              c.expected);
  }

  // ASCII names need no code page, whatever the folder's own path holds.
  Put("josé/files/a.txt", "a");
  Put("josé/patch.txt",
      "[INSTALL]\nTARGET=0\nMODULE_TYPE=0\nMODULE_NM=修正\nMODULE_NM_E=P\nVERSION=1\nPTNO=1\n"
      "FILE1=0,files/a.txt,doc\\a.txt\n");
  const PackRun ascii = Run({"build", Path("josé/patch.txt"), Path("josé/out")});
  EXPECT_EQ(ascii.code, 0) << ascii.err;
  EXPECT_EQ(ascii.err.find("code page"), std::string::npos) << ascii.err;
}

// A host path in the seam's spelling: absolute, normalised, backslashes; a
// Linux name with a backslash in it has none.
TEST(HostSeamPath, IsTheAbsoluteNormalPathWithBackslashes) {
#ifndef _WIN32
  const std::unique_ptr<HostPlatform> host = MakeHostPlatform();
  const std::string here = *host->SeamPath(std::filesystem::current_path().string());
  const std::map<std::string, std::optional<std::string>> cases = {
      {"/a/b.txt", "\\a\\b.txt"},    {"/a/b/", "\\a\\b"},
      {"/a//b", "\\a\\b"},           {"/a/./b", "\\a\\b"},
      {"/a/c/../b", "\\a\\b"},       {"/a/b/..", "\\a"},
      {"/a/.b/..c", "\\a\\.b\\..c"}, {"/", "\\"},
      {"rel/x", here + "\\rel\\x"},  {"/a\\b", std::nullopt},
  };
  for (const auto& [path, seam] : cases) EXPECT_EQ(host->SeamPath(path), seam) << path;
#endif
}

}  // namespace
}  // namespace kvr::pack
