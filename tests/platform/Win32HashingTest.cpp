// The processor's SHA instructions against the system's provider: the same
// digest for every length around the block and its padding, in any pieces.
#include <gtest/gtest.h>

#include <string>

#include "platform/Win32Platform.h"
#include "platform/Win32Sha256Instructions.h"

namespace kvr::win32 {
namespace {

std::optional<Sha256Digest> DigestOf(Hashing& hashing, const std::string& bytes,
                                     std::size_t piece) {
  std::unique_ptr<Sha256> sha = hashing.startSha256();
  if (!sha) return std::nullopt;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    if (!sha->update(bytes.data() + at, std::min(piece, bytes.size() - at))) return std::nullopt;
  return sha->finish();
}

TEST(Win32Hashing, TheProcessorsInstructionsGiveTheProvidersDigests) {
  if (!ProcessorHasSha256()) GTEST_SKIP() << "this processor has no SHA instructions";
  Win32Hashing processor(Win32Hashing::Source::kFastest);
  Win32Hashing provider(Win32Hashing::Source::kProvider);
  std::string bytes;
  for (std::size_t length = 0; length <= 300; ++length) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{64}, length + 1}) {
      SCOPED_TRACE(testing::Message() << length << " bytes in pieces of " << piece);
      const std::optional<Sha256Digest> expected = DigestOf(provider, bytes, piece);
      ASSERT_TRUE(expected);
      EXPECT_EQ(DigestOf(processor, bytes, piece), expected);
    }
    bytes.push_back(static_cast<char>(length * 131 + 7));
  }
}

}  // namespace
}  // namespace kvr::win32
