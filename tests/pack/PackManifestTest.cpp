// The source manifest: build writes one that the standard tool accepts, the
// same for the same sources; check finds every way a folder can differ from
// it; verify compares the installed files with it.
#include <cstdlib>
#include <map>

#include "PackFixture.h"
#include "settings/SourceManifest.h"

namespace kvr::pack {
namespace {

// Fixture for the manifest tests: each test starts from the two-file sample, whose engine source
// is the `engine` bytes set here.
class PackManifestTest : public PackFixture {
 protected:
  PackManifestTest() {
    // The engine source is 6 bytes of header plus 2000 filler bytes, 2006 in all. The manifest
    // sizes below and the one-byte cut in the damage rows count from this length.
    engine = std::string("MZ\x00\x01\xfe\xff", 6) + std::string(2000, '\x7f');
    PutTwoFileSample(engine);
  }
  // Builds the sample for both platforms into root/out, so each source is stored twice: once under
  // SET\x86 and once under SET\x64.
  PackRun Build(const std::string& out) {
    return Run({"build", "--force", "--platform", "x86", "--platform", "x64", Path("src/patch.txt"),
                Path(out)});
  }
  // The manifest sits in the built folder beside SET, named kvrPatch.sha256.
  std::string Manifest(const std::string& folder = "patch") {
    return Read(folder + "/kvrPatch.sha256");
  }

  std::string engine;
};

TEST_F(PackManifestTest, BuildListsEveryStoredSourceReproduciblyForTheStandardTool) {
  ASSERT_EQ(Build("patch").code, 0);
  const ManifestParse parsed = ParseSourceManifest(Manifest());
  ASSERT_TRUE(parsed.manifest) << parsed.line << ": " << parsed.error;
  std::map<std::string, std::uint64_t> sizes;
  for (const ManifestEntry& entry : parsed.manifest->entries) sizes[entry.path] = entry.size;
  // The sizes are of the stored bytes. Mode 1 shifts each byte without changing the length, so the
  // engine stays at 2006 bytes. The readme's "new readme\r\n" is 12 bytes. The paths use
  // backslashes, as the parsed manifest gives them.
  EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{{"SET\\x64\\engine.dll", 2006},
                                                         {"SET\\x64\\readme.txt", 12},
                                                         {"SET\\x86\\engine.dll", 2006},
                                                         {"SET\\x86\\readme.txt", 12}}));

  // Another build of the same sources, later and elsewhere: the same bytes.
  ASSERT_EQ(Build("again").code, 0);
  // A second build into another folder must give identical manifest bytes, so the output folder
  // must not show up in the manifest.
  EXPECT_EQ(Manifest("again"), Manifest());

  // Puts a minimal program with the tool's FileDescription as kvrPatch.exe before the strict
  // check. A correct manifest must not produce any message that names it.
  Put("patch/kvrPatch.exe", MinimalExe());
  const PackRun check = Run({"check", "--strict", Path("patch")});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.err.find("kvrPatch.sha256"), std::string::npos) << check.err;

  // Skipped where sha256sum is absent. The assertions above have already run by then.
  if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sha256sum";
  // Runs from the built folder because the hash lines name their files relative to it, as
  // SET/x64/... with forward slashes. --strict makes every line, the size lines included, count
  // against a malformed format.
  const std::string command =
      "cd '" + Path("patch") + "' && sha256sum --strict --quiet -c kvrPatch.sha256";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // One byte shorter than the built readme: 11 bytes instead of 12. The standard tool must now
  // fail.
  Put("patch/SET/x86/readme.txt", "new readme\r");
  EXPECT_NE(std::system((command + " 2>/dev/null >/dev/null").c_str()), 0);
}

// Each way a folder can differ from what was built is named by check, with
// the manifest's line where there is one.
TEST_F(PackManifestTest, CheckNamesEveryDifferenceFromTheBuiltFolder) {
  // Mode 1 stores each byte plus one, so 0x7f becomes 0x80 and 0xff wraps to 0x00. The damage rows
  // write these stored bytes.
  std::string shiftedEngine = engine;  // as stored for mode 1
  for (char& c : shiftedEngine) c = static_cast<char>(c + 1);
  // Lines: two comments, then each file's size line and hash line, sorted:
  // x64 engine (3-4), x64 readme (5-6), x86 engine (7-8), x86 readme (9-10).
  const struct {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> says;
  } rows[] = {
      {"cut short by one byte",
       [&] { Put("patch/SET/x86/engine.dll", shiftedEngine.substr(0, shiftedEngine.size() - 1)); },
       {"kvrPatch.sha256:8: SET\\x86\\engine.dll: 2006 bytes, SHA-256 ",
        " expected; 2005 bytes, SHA-256 ", "(the tool refuses the folder: exit code 5)"}},
      {"one byte changed",
       [&] {
         std::string bytes = shiftedEngine;
         // Flips the lowest bit of one byte, so the size stays 2006 and only the hash differs.
         bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
         Put("patch/SET/x86/engine.dll", bytes);
       },
       {"kvrPatch.sha256:8: SET\\x86\\engine.dll: 2006 bytes, SHA-256 ",
        " expected; 2006 bytes, SHA-256 "}},
      {"missing",
       [&] { std::filesystem::remove(Path("patch/SET/x64/readme.txt")); },
       {"kvrPatch.sha256:6: SET\\x64\\readme.txt: listed but missing"}},
      {"extra",
       [&] { Put("patch/SET/x86/extra.dll", "x"); },
       {"kvrPatch.sha256: SET\\x86\\extra.dll: under SET but not listed"}},
      {"renamed",
       [&] {
         std::filesystem::rename(Path("patch/SET/x86/readme.txt"),
                                 Path("patch/SET/x86/readme.doc"));
       },
       {"kvrPatch.sha256:10: SET\\x86\\readme.txt: listed but missing",
        "kvrPatch.sha256: SET\\x86\\readme.doc: under SET but not listed"}},
      {"a file's lines left out of the manifest",
       [&] {
         std::string text = Manifest();
         // The hash line of the x64 readme. "  SET/x64/readme.txt\n" is 21 characters, which is
         // where the +21 below comes from.
         const std::size_t hash = text.find("  SET/x64/readme.txt\n");
         // Searching back from the hash line finds that file's own size line. Erasing from there
         // through the hash line removes both of its lines and no other.
         const std::size_t start = text.rfind("# size", hash);
         Put("patch/kvrPatch.sha256", text.erase(start, hash + 21 - start));
       },
       {"kvrPatch.sha256: SET\\x64\\readme.txt: under SET but not listed"}},
      {"a hash line left out",
       [&] {
         std::string text = Manifest();
         const std::size_t end = text.find("  SET/x64/engine.dll\n") + 21;
         Put("patch/kvrPatch.sha256", text.erase(end - 21 - 64, 64 + 21));
       },
       {"kvrPatch.sha256:3: a size line without its file's line (the tool refuses"}},
      {"malformed hash",
       [&] {
         std::string text = Manifest();
         // The character just before the two spaces is the hash's last hex digit.
         text[text.find("  SET/x86/readme.txt") - 1] = 'z';
         Put("patch/kvrPatch.sha256", text);
       },
       {"kvrPatch.sha256:10: the SHA-256 is not 64 hex digits"}},
      {"a path saved in another encoding than UTF-8",
       [&] {
         std::string text = Manifest();
         // Inserts a lone 0x90 byte into the x86 readme's path. 0x90 is a UTF-8 continuation byte
         // with no lead byte, so the line names no file and the real readme becomes unlisted.
         Put("patch/kvrPatch.sha256", text.insert(text.find("  SET/x86/readme.txt") + 16, "\x90"));
       },
       {"kvrPatch.sha256:10: the path is not UTF-8 text (byte \\x90 at 15 is not UTF-8): the "
        "tool finds no source by this line (the tool refuses the folder: exit code 5)",
        "kvrPatch.sha256: SET\\x86\\readme.txt: under SET but not listed"}},
      // Read by the tool's own reader: what it says is what the run records.
      {"a folder in the manifest's place",
       [&] {
         std::filesystem::remove(Path("patch/kvrPatch.sha256"));
         std::filesystem::create_directory(Path("patch/kvrPatch.sha256"));
       },
       {"kvrPatch.sha256: is a folder (the tool refuses the folder: exit code 5)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row rebuilds over the previous row's damaged folder, so each row starts from an intact
    // build.
    ASSERT_EQ(Build("patch").code, 0);
    row.damage();
    const PackRun run = Run({"check", Path("patch")});
    EXPECT_EQ(run.code, 1) << run.err;
    for (std::string text : row.says) {
      // check names the manifest by its full path, so messages that start with its name get the
      // folder prefixed.
      if (text.rfind("kvrPatch.sha256", 0) == 0) text = Path("patch/") + text;
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    }
  }
}

TEST_F(PackManifestTest, WithoutAManifestCheckWarnsAndStrictRefuses) {
  ASSERT_EQ(Build("patch").code, 0);
  std::filesystem::remove(Path("patch/kvrPatch.sha256"));
  Put("patch/kvrPatch.exe", MinimalExe());
  const PackRun loose = Run({"check", Path("patch")});
  EXPECT_EQ(loose.code, 0) << loose.err;
  EXPECT_NE(loose.err.find("kvrPatch.sha256: warning: no kvrPatch.sha256"), std::string::npos)
      << loose.err;
  // The same folder passes the plain check with only a warning, but --strict turns the missing
  // manifest into exit code 1.
  EXPECT_EQ(Run({"check", "--strict", Path("patch")}).code, 1);
}

// A source damaged after the build and installed so: the installed bytes are
// the folder's, but not the ones that were built.
TEST_F(PackManifestTest, VerifyComparesTheInstalledFilesWithTheManifest) {
  ASSERT_EQ(Build("patch").code, 0);
  std::filesystem::create_directories(Path("windows"));
  for (const auto& [key, value] :
       std::map<std::string, std::string>{{"VERSION", "10.0"},
                                          {"PLATFORM", "x86"},
                                          {"PTNO", "3"},
                                          {"DIR", *MakeHostPlatform()->SeamPath(Path("product"))}})
    ASSERT_EQ(Run({"set", Path("windows/Kovra.ini"), "LICENSE", key, value}).code, 0);
  Put("product/doc/readme.txt", "new readme\r\n");
  // The product folder holds the unshifted bytes, as an install would write them.
  Put("product/bin/engine.dll", engine);
  const auto verify = [&] {
    return Run({"verify", "--windows-dir", Path("windows"), Path("patch")});
  };

  PackRun run = verify();
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("engine.dll: in place, SHA-256 as the manifest lists"), std::string::npos)
      << run.out;

  const std::string shifted = Read("patch/SET/x86/engine.dll");
  // Truncates the stored source and the installed file alike by one byte. Installed and stored
  // then still agree with each other, but neither matches the hash the manifest lists.
  Put("patch/SET/x86/engine.dll", shifted.substr(0, shifted.size() - 1));
  Put("product/bin/engine.dll", engine.substr(0, engine.size() - 1));
  run = verify();
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_NE(run.out.find("engine.dll: in place, SHA-256 not as the manifest lists"),
            std::string::npos)
      << run.out;
  // The readme still matches, so one of the two files counts as in place.
  EXPECT_NE(run.out.find("1 of 2 in place"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kvr::pack
