// The manifest of the tool's folder read through the seam, and one source
// checked against it in the pass that reads it.
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "settings/SourceManifestFile.h"

namespace kvr {
namespace {

// The hash of the one entry in kManifest; the one-pass test below shows the three bytes abc match
// it.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Each entry takes two lines: a size comment line, then the hash, two spaces and a forward-slash
// path under SET.
const std::string kManifest = "# size 3\n" + kAbc + "  SET/x86/a.dll\n";
// LoadSourceManifest reports this path, which is the folder passed to it joined with
// kvrPatch.sha256, in every case, even when the file is missing.
const char kPath[] = "C:\\patch\\kvrPatch.sha256";

// Only a file that does not exist gives kAbsent. A parse error, a file held open, a failed read, a
// failed attribute lookup or a folder in its place all give kUnusable, so a manifest that is there
// but broken is never taken as missing. The number in parentheses is the code the fake platform
// reports, such as 32 for the file held open.
TEST(SourceManifestFileTest, AbsentOnlyWhenThereIsNoFile) {
  const struct {
    const char* name;
    std::function<void(fake::FakePlatform&)> arrange;
    ManifestState state;
    const char* problem;
  } cases[] = {
      {"none", [](fake::FakePlatform&) {}, ManifestState::kAbsent, ""},
      {"good", [](fake::FakePlatform& pc) { pc.files.put(kPath, kManifest); },
       ManifestState::kPresent, ""},
      {"malformed", [](fake::FakePlatform& pc) { pc.files.put(kPath, "# size 3\nxyz  SET/a\n"); },
       ManifestState::kUnusable, "line 2: "},
      {"held open by another program",
       [](fake::FakePlatform& pc) {
         pc.files.put(kPath, kManifest);
         pc.files.holdOpen(kPath);
       },
       ManifestState::kUnusable, "cannot be read (32)"},
      {"read fails",
       [](fake::FakePlatform& pc) {
         pc.files.put(kPath, kManifest);
         pc.files.failReadAfter(kPath, 10);
       },
       ManifestState::kUnusable, "cannot be read"},
      {"not looked at", [](fake::FakePlatform& pc) { pc.files.failAttributes(kPath, 5); },
       ManifestState::kUnusable, "cannot be read (5)"},
      {"a folder", [](fake::FakePlatform& pc) { pc.files.addFolder(kPath); },
       ManifestState::kUnusable, "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform pc;
    c.arrange(pc);
    const LoadedManifest loaded = LoadSourceManifest(pc.files, "C:\\patch");
    EXPECT_EQ(loaded.state, c.state);
    EXPECT_EQ(loaded.path, kPath);
    // rfind at position 0 checks that described() starts with the expected problem, and an empty
    // problem matches any text.
    EXPECT_EQ(loaded.described().rfind(c.problem, 0), 0u) << loaded.described();
    // Entries are kept only when the manifest is present; an unusable one yields none, not a
    // partial list.
    EXPECT_EQ(loaded.manifest.entries.size(), c.state == ManifestState::kPresent ? 1u : 0u);
  }
}

// Read in blocks, a line at a time: no length of the file is refused, and
// only a line longer than any path can make is.
TEST(SourceManifestFileTest, AManifestOfAnySizeIsReadLineByLine) {
  std::string many;
  for (int i = 0; i < 30000; ++i)  // about 3 MB
    many += "# size 3\n" + kAbc + "  SET/x86/f" + std::to_string(i) + ".dll\n";
  // A comment line three times the line bound is still accepted, so the bound holds only for entry
  // lines.
  const std::string comment = "#" + std::string(3 * kManifestLineMaxBytes, 'c') + "\n";
  const auto lineOf = [](std::size_t length) {  // a hash line of this many bytes
    // The bytes counted are 64 hex characters, two spaces, "SET/" and the p's, with the newline
    // left out, so lineOf(kManifestLineMaxBytes) sits exactly at the bound.
    return "# size 3\n" + kAbc + "  SET/" + std::string(length - 64 - 2 - 4, 'p') + "\n";
  };
  const struct {
    const char* name;
    std::string text;
    std::size_t entries;  // 0: unusable
  } cases[] = {
      {"30,000 files and a long comment", many + comment + kManifest, 30001},
      {"a line at the bound", many + lineOf(kManifestLineMaxBytes), 30001},
      {"a line past the bound", many + lineOf(kManifestLineMaxBytes + 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform pc;
    pc.files.put(kPath, c.text);
    const LoadedManifest loaded = LoadSourceManifest(pc.files, "C:\\patch");
    EXPECT_EQ(loaded.state, c.entries ? ManifestState::kPresent : ManifestState::kUnusable)
        << loaded.described();
    EXPECT_EQ(loaded.manifest.entries.size(), c.entries);
    if (c.entries)
      EXPECT_TRUE(loaded.manifest.find("SET\\X86\\F29999.DLL"));
    else
      EXPECT_EQ(loaded.described(), "line 60002: longer than 4096 bytes, which no path is");
  }
}

// SourceCheck hashes bytes as they are added, so a source is read once. mismatch compares both the
// size and the hash with the entry and gives nullopt only when both agree.
TEST(SourceManifestFileTest, ASourceMatchesOnlyWithItsSizeAndHashInOnePass) {
  fake::FakePlatform pc;
  pc.files.put(kPath, kManifest);
  const LoadedManifest loaded = LoadSourceManifest(pc.files, "C:\\patch");
  const ManifestEntry* entry = loaded.manifest.find("SET\\X86\\A.DLL");
  ASSERT_TRUE(entry);

  const auto check = [&](const ManifestEntry* expected, const std::string& bytes) {
    SourceCheck source(pc.hashing, expected);
    // Adding one byte at a time shows that the result does not depend on how the bytes are split.
    for (char c : bytes) source.add(&c, 1);  // the pieces do not matter
    return source.mismatch("SET\\x86\\a.dll");
  };
  pc.hashing.bytesHashed = 0;
  EXPECT_EQ(check(entry, "abc"), std::nullopt);
  // A count of 3 for the three bytes shows that each byte is hashed exactly once.
  EXPECT_EQ(pc.hashing.bytesHashed, 3u);
  EXPECT_EQ(check(entry, "ab"),
            "SET\\x86\\a.dll: 3 bytes, SHA-256 " + kAbc +
                " expected; 2 bytes, SHA-256 "
                "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603"
                " found");
  // abd has the listed size but another hash, so a matching size alone does not pass.
  EXPECT_NE(check(entry, "abd"), std::nullopt);
  // A null entry means the source is not listed, and that is reported even though the bytes would
  // match.
  EXPECT_EQ(check(nullptr, "abc"), "SET\\x86\\a.dll: not listed in kvrPatch.sha256");
  pc.hashing.unavailable = true;
  // A hasher that is unavailable and one that fails after a byte give the same message, and
  // neither case ever counts as a match.
  EXPECT_EQ(check(entry, "abc"), "SET\\x86\\a.dll: its SHA-256 could not be computed");
  pc.hashing.unavailable = false;
  pc.hashing.failAfterBytes = 1;
  EXPECT_EQ(check(entry, "abc"), "SET\\x86\\a.dll: its SHA-256 could not be computed");
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

// The manifest spells names in UTF-8; the tool in its ANSI code page.
TEST(SourceManifestFileTest, SourcesAreFoundByTheToolsSpellingInAnyCodePage) {
  fake::FakePlatform pc;
  // With a Japanese code page the tool's names differ in bytes from the manifest's UTF-8 spelling.
  pc.useJapanese();
  const ManifestParse parsed =
      ParseSourceManifest("# size 3\n" + kAbc + "  SET/x86/エンジン.dll\n# size 3\n" + kAbc +
                          "  SET/x86/b.dll\n# size 3\n" + kAbc + "  SET/x64/c.dll\n");
  ASSERT_TRUE(parsed.manifest) << parsed.error;
  const SourceManifest& manifest = *parsed.manifest;
  const std::string engine = "SET\\x86\\" + fake::Sjis("エンジン") + ".DLL";
  // FindSource converts the tool's code-page name before the lookup and matches regardless of
  // case, so .DLL finds .dll.
  const ManifestEntry* found = FindSource(manifest, pc.process, engine);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "SET\\x86\\エンジン.dll");
  // A lone lead byte cannot be converted, so the lookup finds nothing rather than a wrong entry.
  EXPECT_FALSE(FindSource(manifest, pc.process, "SET\\x86\\\x83"));  // a lead byte alone

  // Listed for this platform but not named: b.dll only (c.dll is another platform's).
  const std::vector<const ManifestEntry*> unnamed =
      UnnamedSources(manifest, pc.process, "set\\X86", {engine});
  // UnnamedSources keeps only entries under the given folder, compared regardless of case, that no
  // name in the list refers to.
  ASSERT_EQ(unnamed.size(), 1u);
  EXPECT_EQ(unnamed[0]->path, "SET\\x86\\b.dll");
  // Names in the list are also matched regardless of case, so B.dll covers b.dll.
  EXPECT_TRUE(
      UnnamedSources(manifest, pc.process, "SET\\x86", {engine, "SET\\x86\\B.dll"}).empty());
}

}  // namespace
}  // namespace kvr
