// The numbered keys of the patch description's lists, as the tool reads them.
#include <gtest/gtest.h>

#include <string>

#include "settings/SettingsNames.h"

namespace kvr {
namespace {

// KeyNumber takes only the stem in any letter case followed by a positive decimal number with no
// leading zero, sign, space or suffix that fits in std::int32_t; anything else gives 0, so
// 2147483648 is refused rather than wrapped.
TEST(SettingsNamesTest, KeyNumberTakesExactlyTheKeysTheLoaderReads) {
  struct Case {
    std::string name;
    std::int32_t number;
  };
  const Case cases[] = {
      {"FILE1", 1},
      {"file12", 12},
      {"File999999", 999999},
      {"FILE1000000", 1000000},
      {"FILE1000000000", 1000000000},
      {"FILE2147483647", 2147483647},
      {"FILE2147483648", 0},
      {"FILE99999999999999999999", 0},
      {"FILE", 0},
      {"FILE0", 0},
      {"FILE01", 0},
      {"FILE+1", 0},
      {"FILE-1", 0},
      {"FILE 1", 0},
      {"FILE1a", 0},
      {"FILES", 0},
      {"FILE1.x64", 0},
      {"REGISTRY1", 0},
      {"XFILE1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyNumber(c.name, kFileStem), c.number) << c.name;
    if (c.number != 0) {
      // Every accepted number must also survive NumberedKey and then KeyNumber, so each key the
      // writer spells is one the reader takes.
      EXPECT_EQ(KeyNumber(NumberedKey(kFileStem, c.number), kFileStem), c.number);
    }
  }
  EXPECT_EQ(KeyNumber("Registry7", kRegistryStem), 7);
  // NumberedKey spells the stem in upper case, and the largest std::int32_t still round-trips.
  EXPECT_EQ(NumberedKey(kRegistryStem, 2147483647), "REGISTRY2147483647");
}

}  // namespace
}  // namespace kvr
