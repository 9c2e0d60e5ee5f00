// A failure never reads as success or as code 0, whatever form the result has.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Platform.h"

namespace kvr {
namespace {

struct Handle {
  int id = 7;
};

TEST(ResultTest, AFailureWithoutACodeStillCarriesOne) {
  const Result<void> done;
  EXPECT_TRUE(done);
  EXPECT_EQ(done.error(), 0u);

  const Result<void> failed = Failure(0);
  const Result<std::size_t> unread = Failure(0);
  const Result<std::unique_ptr<Handle>> unopened = Failure(0);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(unread);
  EXPECT_FALSE(unopened);
  EXPECT_EQ(failed.error(), error::kGeneralFailure);
  EXPECT_EQ(unread.error(), error::kGeneralFailure);
  EXPECT_EQ(unopened.error(), error::kGeneralFailure);
  // A null handle given as a success is a failure too.
  EXPECT_EQ(Result<std::unique_ptr<Handle>>(std::unique_ptr<Handle>()).error(),
            error::kGeneralFailure);
}

TEST(ResultTest, ValuesAndHandlesReadAsWhatTheyHold) {
  const Result<std::size_t> read = std::size_t{3};
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, 3u);
  EXPECT_EQ(read.error(), 0u);
  EXPECT_EQ(Result<std::size_t>(Failure(error::kReadFault)).value_or(9), 9u);

  Result<std::unique_ptr<Handle>> opened = std::make_unique<Handle>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->id, 7);
  const std::unique_ptr<Handle> owned = std::move(opened);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->id, 7);
}

}  // namespace
}  // namespace kvr
