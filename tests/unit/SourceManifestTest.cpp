/*
 * Tests the text of the sha256sum-style source manifest. FormatSourceManifest writes each entry as
 * a size comment line followed by a hash line with a forward-slash path. ParseSourceManifest reads
 * such text back into entries with backslash paths that find looks up regardless of case, or
 * reports the number of the first bad line and an error. DescribeMismatch renders an expected
 * entry against the size and hash that were found. The Digest helper gets a Sha256Digest by
 * parsing a one-entry manifest, so these tests lean on the parser taking that line.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/SourceManifest.h"

namespace kvr {
namespace {

const std::string kHashA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kHashB = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A hex text the parser refuses fails the calling test and gives a default-constructed digest.
Sha256Digest Digest(const std::string& hex) {
  const ManifestParse parsed = ParseSourceManifest("# size 0\n" + hex + "  SET/x\n");
  EXPECT_TRUE(parsed.manifest) << parsed.error;
  return parsed.manifest ? parsed.manifest->entries.at(0).hash : Sha256Digest{};
}

// Entries are sorted by path before writing, so any input order gives the same text.
TEST(SourceManifestTest, WrittenTextIsSortedStableAndReadsBack) {
  const std::vector<ManifestEntry> entries = {
      {"SET\\x86\\zeta.dll", 3, Digest(kHashA)},
      {"SET\\x64\\engine.dll", 0, Digest(kHashB)},
      {"SET\\x86\\Alpha.dll", 12345678901ull, Digest(kHashB)},
  };
  const std::string text = FormatSourceManifest(entries);
  EXPECT_EQ(text, FormatSourceManifest({entries[2], entries[0], entries[1]}));
  // The header says how to check the folder with sha256sum, which skips the # lines. The size
  // precedes its hash line, and paths are written with forward slashes.
  EXPECT_EQ(text,
            "# The sources of this patch folder, each with its size in bytes and its SHA-256.\n"
            "# Check them in this folder with: sha256sum -c kvrPatch.sha256\n"
            "# size 0\n" +
                kHashB + "  SET/x64/engine.dll\n# size 12345678901\n" + kHashB +
                "  SET/x86/Alpha.dll\n# size 3\n" + kHashA + "  SET/x86/zeta.dll\n");

  const ManifestParse parsed = ParseSourceManifest(text);
  ASSERT_TRUE(parsed.manifest) << parsed.line << ": " << parsed.error;
  ASSERT_EQ(parsed.manifest->entries.size(), 3u);
  const ManifestEntry* alpha = parsed.manifest->find("set\\X86\\ALPHA.DLL");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->path, "SET\\x86\\Alpha.dll");
  // A size beyond 32 bits is read back exactly.
  EXPECT_EQ(alpha->size, 12345678901ull);
  EXPECT_EQ(HexOfDigest(alpha->hash), kHashB);
  EXPECT_FALSE(parsed.manifest->find("SET\\x86\\Alpha.dl"));
  // find takes only the backslash spelling the tool uses, not the file's own slashes.
  EXPECT_FALSE(parsed.manifest->find("SET/x86/Alpha.dll"));  // the tool spells with backslashes
}

// The parser accepts CR LF line ends, a UTF-8 byte-order mark, upper-case hex, the * binary mark
// before the path, a last line without a line end, and comment or blank lines, including a bare #,
// between a size and its hash line.
TEST(SourceManifestTest, LinesOfOtherToolsAndEditorsAreAccepted) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", "# size 3\r\n" + kHashA + "  SET/a\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF# size 3\n" + kHashA + "  SET/a\n"},
      {"upper-case hex and binary mark", "# size 3\n" +
                                             std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A3"
                                                         "96177A9CB410FF61F20015AD") +
                                             " *SET/a\n"},
      {"no final line end, comments and blank lines", "# hi\n\n# size 3\n#\n" + kHashA + "  SET/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ManifestParse parsed = ParseSourceManifest(c.text);
    ASSERT_TRUE(parsed.manifest) << parsed.line << ": " << parsed.error;
    ASSERT_EQ(parsed.manifest->entries.size(), 1u);
    EXPECT_EQ(parsed.manifest->entries[0].path, "SET\\a");
    EXPECT_EQ(parsed.manifest->entries[0].size, 3u);
    EXPECT_EQ(HexOfDigest(parsed.manifest->entries[0].hash), kHashA);
  }
}

TEST(SourceManifestTest, MalformedLinesAreNamed) {
  const std::string good = "# size 3\n" + kHashA + "  SET/x86/a.dll\n";
  const struct {
    const char* name;
    std::string text;
    int line;
  } cases[] = {
      {"hash line without size", kHashA + "  SET/x86/a.dll\n", 1},
      {"size without hash line", "# size 3\n# size 4\n" + kHashA + "  SET/b\n", 1},
      {"size at the end", good + "# size 3\n", 3},
      {"size not a number", "# size 3x\n" + kHashA + "  SET/a\n", 1},
      {"size too big", "# size 99999999999999999999\n" + kHashA + "  SET/a\n", 1},
      {"missing path", "# size 3\n" + kHashA + "\n", 2},
      {"one space", "# size 3\n" + kHashA + " SET/a\n", 2},
      {"short hash", "# size 3\n" + kHashA.substr(1) + "  SET/a\n", 2},
      {"bad hex", "# size 3\n" + kHashA.substr(0, 63) + "g  SET/a\n", 2},
      {"not under SET", "# size 3\n" + kHashA + "  kvrIni.ini\n", 2},
      {"leaves SET", "# size 3\n" + kHashA + "  SET/../kvrIni.ini\n", 2},
      {"empty part", "# size 3\n" + kHashA + "  SET//a\n", 2},
      {"backslash", "# size 3\n" + kHashA + "  SET/x86\\a\n", 2},
      {"duplicate, other case", good + "# size 3\n" + kHashA + "  set/X86/A.DLL\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ManifestParse parsed = ParseSourceManifest(c.text);
    EXPECT_FALSE(parsed.manifest);
    // line must name the offending line, and error must not be empty.
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(SourceManifestTest, MismatchNamesTheSourceAndBothSizesAndHashes) {
  const ManifestEntry expected{"SET\\x86\\a.dll", 3, Digest(kHashA)};
  // The message names the source, then the expected size and hash, then the ones found, with the
  // hashes in lower-case hex.
  EXPECT_EQ(DescribeMismatch(expected, 0, Digest(kHashB)),
            "SET\\x86\\a.dll: 3 bytes, SHA-256 " + kHashA + " expected; 0 bytes, SHA-256 " +
                kHashB + " found");
}

}  // namespace
}  // namespace kvr
