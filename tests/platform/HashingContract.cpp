// What the tool relies on from Hashing: SHA-256 by the standard's own test
// vectors, whatever pieces the bytes come in, checked against the fake and
// Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "World.h"
#include "settings/SourceManifest.h"

namespace kvr::contract {
namespace {

class HashingContract : public ::testing::Test {
 protected:
  // The digest of `bytes` fed in pieces of the given sizes, cycled.
  std::string DigestInPieces(const std::string& bytes, const std::vector<std::size_t>& pieces) {
    std::unique_ptr<Sha256> sha = hashing.startSha256();
    EXPECT_TRUE(sha);
    if (!sha) return std::string();
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
      const std::size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - at);
      EXPECT_TRUE(sha->update(bytes.data() + at, piece));
      at += piece;
    }
    const std::optional<Sha256Digest> digest = sha->finish();
    EXPECT_TRUE(digest);
    return digest ? HexOfDigest(*digest) : std::string();
  }

  std::unique_ptr<World> world = MakeWorld();
  Hashing& hashing = world->platform().hashing;
};

TEST_F(HashingContract, KnownVectorsInAnyPieces) {
  std::string pattern(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<char>((i * 7 + 3) % 251);
  const struct {
    const char* name;
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"56 bytes: the length spills into a second block",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"1 MiB pattern", pattern,
       "1ac437f476c488acba4000af7ae89ef53f7ffbeef2e937850985f5ceb8b5ae6f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DigestInPieces(c.bytes, {c.bytes.size() + 1}), c.hex);  // all at once
    EXPECT_EQ(DigestInPieces(c.bytes, {1, 63, 64, 65, 4093, 65537}), c.hex);
  }
}

TEST_F(HashingContract, ComputationsAreIndependentAndEmptyUpdatesChangeNothing) {
  std::unique_ptr<Sha256> first = hashing.startSha256();
  std::unique_ptr<Sha256> second = hashing.startSha256();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->update("ab", 2));
  EXPECT_TRUE(second->update("xyz", 3));
  EXPECT_TRUE(first->update("", 0));
  EXPECT_TRUE(first->update("c", 1));
  const std::optional<Sha256Digest> abc = first->finish();
  ASSERT_TRUE(abc);
  EXPECT_EQ(HexOfDigest(*abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::optional<Sha256Digest> xyz = second->finish();
  ASSERT_TRUE(xyz);
  EXPECT_EQ(HexOfDigest(*xyz), "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282");
}

// Many computations in flight at once, fed in turns with pieces of every
// size (beyond what may wait at a time in total), finished in reverse order,
// and one given up unfinished: each gives its own bytes' digest.
TEST_F(HashingContract, ManyComputationsInFlightKeepTheirOwnBytes) {
  const std::string million(1000000, 'a');
  const char* const kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  std::vector<std::unique_ptr<Sha256>> shas;
  for (int i = 0; i < 12; ++i) {
    shas.push_back(hashing.startSha256());
    ASSERT_TRUE(shas.back());
  }
  const std::size_t pieces[] = {1, 999, 65536, 300000, 633464};  // 1,000,000 in all
  for (const std::size_t piece : pieces) {
    for (std::unique_ptr<Sha256>& sha : shas) EXPECT_TRUE(sha->update(million.data(), piece));
  }
  shas[5].reset();  // given up: the others are not disturbed
  for (std::size_t i = shas.size(); i-- > 0;) {
    if (!shas[i]) continue;
    const std::optional<Sha256Digest> digest = shas[i]->finish();
    ASSERT_TRUE(digest) << i;
    EXPECT_EQ(HexOfDigest(*digest), kMillionA) << i;
  }
}

}  // namespace
}  // namespace kvr::contract
