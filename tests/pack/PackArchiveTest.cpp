// build --zip: the patch folder as a ZIP archive that another reader (Python's
// zipfile) takes back to exactly the folder's files, the same bytes from every
// build of the same sources, and an existing file never lost to it.
#include <cstdlib>
#include <thread>

#include "PackFixture.h"
#include "archive/ZipArchive.h"
#include "settings/SourceManifest.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

// SHA-256 of the archive of the folder big/ below as kvrPack wrote it before
// it knew the 64-bit extension.
constexpr char kPlainArchiveSha256[] =
    "54fade1049a4eee3e268dc43735466c719e6f5958e883c047d0ad2c3d66cb6a3";

class PackArchiveTest : public PackFixture {
 protected:
  PackArchiveTest() {
    PutTwoFileSample(std::string("MZ\x00\x01", 4) + std::string(5000, 'e'));
    // A name that is not ASCII, with the Japanese code page it is kept in.
    Put("src/files/説明.txt", "setsumei");
    Put("src/patch.txt", Read("src/patch.txt") + "FILE3=0,files/説明.txt,doc\\説明.txt\n");
  }
  PackRun Build(const std::vector<std::string>& options, const std::string& out = "out") {
    std::vector<std::string> args = {"build", "--codepage", "932"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Path("src/patch.txt"));
    args.push_back(Path(out));
    return Run(args);
  }
  // Python's own reader: every CRC right, names sorted, stored, 1980-01-01,
  // and each entry's bytes those of the folder's file of that name.
  int ReadBackWithPython(const std::string& zip, const std::string& folder) {
    const std::string script =
        "import os, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "names = [i.filename for i in z.infolist()]\n"
        "assert names == sorted(names, key=lambda n: n.encode()), names\n"
        "files = sorted(os.path.relpath(os.path.join(d, f), sys.argv[2]).replace(os.sep, '/')\n"
        "               for d, _, fs in os.walk(sys.argv[2]) for f in fs)\n"
        "assert sorted(names) == files, (names, files)\n"
        "for i in z.infolist():\n"
        "    assert i.compress_type == zipfile.ZIP_STORED and i.date_time == (1980, 1, 1, 0, 0, "
        "0)\n"
        "    assert z.read(i) == open(os.path.join(sys.argv[2], i.filename), 'rb').read()\n";
    Put("readback.py", script);
    return std::system(
        ("/usr/bin/python3 '" + Path("readback.py") + "' '" + zip + "' '" + folder + "'").c_str());
  }
};

TEST_F(PackArchiveTest, SameSourcesGiveTheSameArchiveThatReadsBackAsTheFolder) {
  const PackRun first = Build({"--zip", Path("dist/patch3.zip")});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(ReadBackWithPython(Path("dist/patch3.zip"), Path("out")), 0);
  const std::string bytes = Read("dist/patch3.zip");
  // The hash line is sha256sum's, of the archive's bytes.
  const auto host = MakeHostPlatform();
  auto sha = host->hashing().startSha256();
  ASSERT_TRUE(sha && sha->update(bytes.data(), bytes.size()));
  const std::string line = first.out.substr(first.out.find('\n') + 1);
  EXPECT_EQ(line.size(), 64 + 2 + Path("dist/patch3.zip").size() + 1) << first.out;
  EXPECT_EQ(line.substr(64), "  " + Path("dist/patch3.zip") + "\n");

  // Later, from sources with other times: the same bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fs::last_write_time(Path("src/files/readme.txt"), fs::file_time_type::clock::now());
  const PackRun second = Build({"--force", "-q", "--zip", Path("dist/patch3.zip")});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(Read("dist/patch3.zip"), bytes);
  EXPECT_EQ(second.out, line);
  EXPECT_EQ(std::system(("unzip -tq '" + Path("dist/patch3.zip") + "' >/dev/null").c_str()), 0);
  // Info-ZIP's unzip takes a name from a Windows host as UTF-8 only from the
  // Unicode Path field: with it, the Japanese name comes out as it went in.
  EXPECT_EQ(std::system(("LC_ALL=C.UTF-8 unzip -q '" + Path("dist/patch3.zip") + "' -d '" +
                         Path("unzipped") + "'")
                            .c_str()),
            0);
  EXPECT_EQ(Read("unzipped/SET/x86/説明.txt"), "setsumei");
}

TEST_F(PackArchiveTest, AnExistingFileIsReplacedOnlyWhenKvrPackWroteItAndForceSaysSo) {
  ASSERT_EQ(Build({"--zip", Path("patch3.zip")}).code, 0);
  Put("other.zip", "someone else's");
  const struct {
    std::vector<std::string> options;
    const char* expected;
    const char* out = "out";
  } cases[] = {
      {{"--zip", Path("patch3.zip")}, "exists (--force replaces an archive kvrPack wrote)", "new"},
      {{"--force", "--zip", Path("other.zip")}, "is not an archive kvrPack wrote"},
      {{"--force", "--zip", Path("out/patch3.zip")}, "is inside OUTDIR"},
      {{"--force", "--zip", Path("src/patch.txt")}, "which this build reads"},
      {{"--force", "--zip", Path("src")}, "exists and is not a file"},
      {{"--force", "--zip", Path("dist") + "/"}, "names a folder"},
  };
  const std::string built = Read("patch3.zip");
  for (const auto& c : cases) {
    const PackRun run = Build(c.options, c.out);
    EXPECT_EQ(run.code, 3) << c.options.back();
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
  EXPECT_EQ(Read("other.zip"), "someone else's");
  EXPECT_EQ(Read("patch3.zip"), built);
  EXPECT_FALSE(Exists("new"));

  // A refused description leaves the archive as it was; a stopped build's
  // work file is removed by the next build, whose archive replaces the old.
  const std::string description = Read("src/patch.txt");
  Put("src/patch.txt", description + "PTNO=4\n");
  EXPECT_EQ(Build({"--force", "--zip", Path("patch3.zip")}).code, 1);
  EXPECT_EQ(Read("patch3.zip"), built);
  Put("src/patch.txt", description);
  Put("patch3.zip.kvrpack-new-1", "PK\x03\x04 cut short");
  Put("patch3.zip.kvrpack-new-x", "not ours");
  EXPECT_EQ(Build({"--force", "--zip", Path("patch3.zip")}).code, 0);
  EXPECT_EQ(Read("patch3.zip"), built);
  EXPECT_FALSE(Exists("patch3.zip.kvrpack-new-1"));
  EXPECT_TRUE(Exists("patch3.zip.kvrpack-new-x"));
}

// Counts, sizes and offsets that do not fit their fields go into the 64-bit
// extension, which unzip and Python's zipfile read back to the folder's files;
// the limits are lowered here so a small folder needs it. Where nothing
// needs it the archive is the plain format, byte for byte as it always was.
TEST_F(PackArchiveTest, UsesTheSixtyFourBitExtensionOnlyWhereAValueNeedsIt) {
  Put("big/a.txt", "a");
  Put("big/b/c.bin", std::string(5000, 'c'));
  Put("big/d.txt", "dd");
  const struct {
    const char* name;
    ZipLimits limits;
    bool trailer64;  // the 64-bit trailer is there
    bool extra64;    // some entry carries the 64-bit extra field
  } cases[] = {
      {"plain", ZipLimits(), false, false},
      {"more entries than the trailer counts", ZipLimits{2, 0xFFFFFFFF}, true, false},
      {"a size and offsets past 32 bits", ZipLimits{0xFFFF, 100}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteFolderZip(Path("big"), Path("big.zip"), c.limits), "");
    const std::string bytes = Read("big.zip");
    EXPECT_EQ(bytes.find("PK\x06\x06") != std::string::npos, c.trailer64);
    EXPECT_EQ(bytes.find(std::string("\x01\x00\x10\x00", 4)) != std::string::npos, c.extra64);
    EXPECT_TRUE(IsPackZip(Path("big.zip")));
    EXPECT_EQ(ReadBackWithPython(Path("big.zip"), Path("big")), 0);
    EXPECT_EQ(std::system(("unzip -tq '" + Path("big.zip") + "' >/dev/null").c_str()), 0);
  }
  // The plain archive of this folder, as every earlier kvrPack wrote it.
  ASSERT_EQ(WriteFolderZip(Path("big"), Path("big.zip")), "");
  const auto host = MakeHostPlatform();
  auto sha = host->hashing().startSha256();
  const std::string bytes = Read("big.zip");
  ASSERT_TRUE(sha && sha->update(bytes.data(), bytes.size()));
  EXPECT_EQ(HexOfDigest(*sha->finish()), kPlainArchiveSha256);
}

}  // namespace
}  // namespace kvr::pack
