// What the tool relies on from Desktop, checked against the fake and Windows.
#include <gtest/gtest.h>

#include "World.h"

namespace kvr::contract {
namespace {

TEST(DesktopContract, AbsentWindowsAreNotFound) {
  std::unique_ptr<World> world = MakeWorld();
  KVR_REQUIRE(world, kDesktop);
  Desktop& desktop = world->platform().desktop;
  EXPECT_EQ(desktop.findByClass("KvrNoSuchClass"), 0u);
  EXPECT_EQ(desktop.findByTitle("Kvr no such title"), 0u);
}

TEST(DesktopContract, WindowsAreFoundByExactClassOrTitleInAnyLetterCase) {
  std::unique_ptr<World> world = MakeWorld();
  KVR_REQUIRE(world, kDesktop);
  Desktop& desktop = world->platform().desktop;
  world->openWindow("KvrContractClass", "Kvr contract window");

  const WindowId byClass = desktop.findByClass("KvrContractClass");
  EXPECT_NE(byClass, 0u);
  EXPECT_EQ(desktop.findByClass("KVRCONTRACTCLASS"), byClass);
  EXPECT_EQ(desktop.findByTitle("Kvr contract window"), byClass);
  EXPECT_EQ(desktop.findByTitle("kvr CONTRACT window"), byClass);
  EXPECT_EQ(desktop.findByTitle("Kvr contract"), 0u);
  EXPECT_EQ(desktop.findByTitle("Kvr contract window "), 0u);
  EXPECT_EQ(desktop.findByClass("KvrContract"), 0u);
}

// A window's program can be watched while it runs (here the test's own,
// which does not end); a window that is not there has none.
TEST(DesktopContract, AWindowsProgramIsWatchedUntilItEnds) {
  std::unique_ptr<World> world = MakeWorld();
  KVR_REQUIRE(world, kDesktop);
  Desktop& desktop = world->platform().desktop;
  world->openWindow("KvrWatchedClass", "Kvr watched window");
  const WindowId window = desktop.findByClass("KvrWatchedClass");
  ASSERT_NE(window, 0u);
  Result<std::unique_ptr<ProcessWatch>> owner = desktop.watchOwner(window);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(owner->waitEnded(0));
  EXPECT_FALSE(owner->waitEnded(50));
  EXPECT_FALSE(desktop.watchOwner(window + 4096));
}

}  // namespace
}  // namespace kvr::contract
