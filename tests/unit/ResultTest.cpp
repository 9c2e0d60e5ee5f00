// A failure never reads as success or as code 0, whatever form the result has.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <type_traits>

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

  Result<std::unique_ptr<Handle>> opened = std::make_unique<Handle>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->id, 7);
  const std::unique_ptr<Handle> owned = std::move(opened);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->id, 7);
}

// A failure keeps its code wherever it goes: it cannot be taken for an
// optional (which would drop the code) nor read as a value by default.
template <class R, class = void>
struct HasValueOr : std::false_type {};
template <class R>
struct HasValueOr<R, std::void_t<decltype(std::declval<R>().value_or(0))>> : std::true_type {};

TEST(ResultTest, AFailureCanNeitherBeSlicedNorReadAsAValue) {
  static_assert(!std::is_convertible_v<Result<int>, std::optional<int>>);
  static_assert(!std::is_base_of_v<std::optional<int>, Result<int>>);
  static_assert(!HasValueOr<Result<int>>::value);
  static_assert(!std::is_convertible_v<Result<int>, int>);

  const Result<std::size_t> unread = Failure(error::kReadFault);
  EXPECT_FALSE(unread.ok());
  EXPECT_EQ(unread.error(), error::kReadFault);
  EXPECT_THROW((void)*unread, std::bad_optional_access);
  const Result<std::size_t> copied = unread;
  EXPECT_EQ(copied.error(), error::kReadFault);
}

}  // namespace
}  // namespace kvr
