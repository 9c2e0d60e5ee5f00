// What the tool relies on when a file is held: who holds it, as far as the
// system tells, and the moves scheduled for the next start, kept in order.
#include <gtest/gtest.h>

#include <string>

#include "World.h"

namespace kvr::contract {
namespace {

// Paths compare without regard to letter case.
std::string Folded(std::string path) {
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}

class RestartContract : public ::testing::Test {
 protected:
  void SetUp() override { folder = world->freshFolder(); }
  std::string Path(const char* name) const { return folder + "\\" + name; }

  std::unique_ptr<World> world = MakeWorld();
  Files& files = world->platform().files;
  std::string folder;
};

// A file nobody holds has no holder; one held open (here by this very
// process) is named with its process, or not at all where the system cannot
// tell (Wine's Restart Manager names none): the record then says "unknown".
TEST_F(RestartContract, HoldersAreNamedOnlyWhileHeld) {
  world->putFile(Path("a.dll"), "a");
  const Result<std::vector<FileHolder>> free = files.holdersOf(Path("a.dll").c_str());
  ASSERT_TRUE(free) << free.error();
  EXPECT_TRUE(free->empty());

  const Result<std::unique_ptr<ReadableFile>> held = files.openRead(Path("a.dll").c_str());
  ASSERT_TRUE(held);
  const Result<std::vector<FileHolder>> holders = files.holdersOf(Path("a.dll").c_str());
  ASSERT_TRUE(holders) << holders.error();
  for (const FileHolder& holder : *holders) {
    EXPECT_NE(holder.processId, 0u);
    EXPECT_FALSE(holder.image.empty());
  }
}

// Scheduled moves come back in the order they were made, as plain paths, a
// move that replaces included; nothing is moved before the restart.
TEST_F(RestartContract, ScheduledMovesReadBackInOrder) {
  KVR_REQUIRE(world, kRestartMoves);
  world->putFile(Path("a.new"), "new a");
  world->putFile(Path("a.dll"), "old a");
  world->putFile(Path("b.new"), "new b");
  ASSERT_TRUE(files.replaceAtRestart(Path("a.new").c_str(), Path("a.dll").c_str()));
  ASSERT_TRUE(files.replaceAtRestart(Path("b.new").c_str(), Path("b.dll").c_str()));

  const Result<std::vector<RestartMove>> moves = files.movesAtRestart();
  ASSERT_TRUE(moves) << moves.error();
  // Other programs' moves may come before these.
  ASSERT_GE(moves->size(), 2u);
  const RestartMove& a = (*moves)[moves->size() - 2];
  const RestartMove& b = moves->back();
  EXPECT_EQ(Folded(a.from), Folded(Path("a.new")));
  EXPECT_EQ(Folded(a.to), Folded(Path("a.dll")));
  EXPECT_EQ(Folded(b.from), Folded(Path("b.new")));
  EXPECT_EQ(Folded(b.to), Folded(Path("b.dll")));
  EXPECT_EQ(world->fileBytes(Path("a.dll")), "old a");
  EXPECT_EQ(world->fileBytes(Path("a.new")), "new a");
}

}  // namespace
}  // namespace kvr::contract
