#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "FakeDesktop.h"
#include "FakeSystem.h"
#include "steps/ProductCloser.h"

namespace kvr {
namespace {

using fake::FakeDesktop;
using fake::Sjis;

const std::string kCreator = Sjis("インストーラ生成ソフト");
const std::string kSecureCreator = Sjis("セキュリティ強化版インストーラ生成ソフト");
const std::string kLogManager = Sjis("ログ情報管理");
const std::string kLogLogin = Sjis("ログ情報管理 ログイン");

std::vector<std::uint32_t> Seconds(int ones, bool settle) {
  std::vector<std::uint32_t> sleeps(static_cast<std::size_t>(ones), 1000);
  if (settle) sleeps.push_back(3000);
  return sleeps;
}

class ProductCloserTest : public ::testing::Test {
 protected:
  fake::FakeClock clock;
  fake::FakeRecord record;
  FakeDesktop desktop{clock};
};

struct WindowCase {
  const char* name;
  std::function<void(FakeDesktop&)> script;
  Outcome expected;
  std::size_t lookups;
  std::vector<std::uint32_t> sleeps;
  std::size_t posts;
};

TEST_F(ProductCloserTest, ClosesOneWindowInVirtualTime) {
  const WindowCase cases[] = {
      {"not running", [](FakeDesktop&) {}, Outcome::kSuccess, 2, Seconds(0, true), 0},
      {"quits at once", [](FakeDesktop& d) { d.quitsAfterPost(d.open("KOVRA", "Kovra"), 0); },
       Outcome::kSuccess, 3, Seconds(1, true), 1},
      {"gone at the third lookup of the rounds",
       [](FakeDesktop& d) { d.quitsAfterPost(d.open("KOVRA", "Kovra"), 2500); }, Outcome::kSuccess,
       5, Seconds(3, true), 1},
      {"gone in the last round",
       [](FakeDesktop& d) { d.quitsAfterPost(d.open("KOVRA", "Kovra"), 9999); }, Outcome::kSuccess,
       12, Seconds(10, true), 1},
      {"ignores WM_QUIT", [](FakeDesktop& d) { d.open("KOVRA", "Kovra"); },
       Outcome::kProductRunning, 12, Seconds(10, false), 1},
      {"class matched without regard to case", [](FakeDesktop& d) { d.open("kovra", ""); },
       Outcome::kProductRunning, 12, Seconds(10, false), 1},
      {"absent at first, present at the final lookup",
       [](FakeDesktop& d) {
         d.beforeLookup = [&d](std::size_t n) {
           if (n == 1) d.open("KOVRA", "Kovra");
         };
       },
       Outcome::kProductRunning, 2, Seconds(0, false), 0},
      {"gone, then another opens before the final lookup",
       [](FakeDesktop& d) {
         d.quitsAfterPost(d.open("KOVRA", "first"), 1500);
         d.beforeLookup = [&d](std::size_t n) {
           if (n == 3) d.open("KOVRA", "second");
         };
       },
       Outcome::kProductRunning, 4, Seconds(2, false), 1},
      {"its program ends inside the settling wait",
       [](FakeDesktop& d) {
         const WindowId w = d.open("KOVRA", "Kovra");
         d.quitsAfterPost(w, 0);
         d.outlivesWindow(w, 2000);
       },
       Outcome::kSuccess, 3, Seconds(1, true), 1},
      {"its program ends 8 s after its window",
       [](FakeDesktop& d) {
         const WindowId w = d.open("KOVRA", "Kovra");
         d.quitsAfterPost(w, 0);
         d.outlivesWindow(w, 8000);
       },
       Outcome::kSuccess,
       3,
       {1000, 3000, 4000},
       1},
      {"its program never ends",
       [](FakeDesktop& d) {
         const WindowId w = d.open("KOVRA", "Kovra");
         d.quitsAfterPost(w, 0);
         d.outlivesWindow(w, FakeDesktop::kNever);
       },
       Outcome::kProductRunning,
       3,
       {1000, 3000, 10000},
       1},
      {"its program cannot be watched",
       [](FakeDesktop& d) {
         const WindowId w = d.open("KOVRA", "Kovra");
         d.quitsAfterPost(w, 0);
         d.outlivesWindow(w, FakeDesktop::kNever);
         d.hideProcess(w, error::kAccessDenied);
       },
       Outcome::kSuccess, 3, Seconds(1, true), 1},
  };
  for (const WindowCase& test : cases) {
    SCOPED_TRACE(test.name);
    fake::FakeClock clock;
    FakeDesktop desktop(clock);
    test.script(desktop);
    EXPECT_EQ(CloseProductWindow("KOVRA", desktop, clock, record), test.expected);
    EXPECT_EQ(desktop.lookups(), std::vector<std::string>(test.lookups, "class KOVRA"));
    EXPECT_EQ(clock.sleeps, test.sleeps);
    // Only the window found first is asked to quit, once.
    ASSERT_EQ(desktop.posts().size(), test.posts);
  }
}

TEST_F(ProductCloserTest, MainProductIsLookedUpByClassForKinds0And1) {
  for (const char* kind : {"0", "1x"}) {
    SCOPED_TRACE(kind);
    fake::FakeClock clock;
    FakeDesktop desktop(clock);
    const WindowId window = desktop.open("KOVRA", "");
    desktop.quitsAfterPost(window, 0);
    RunContext context;
    context.target.assign(kind);
    EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kSuccess);
    EXPECT_EQ(desktop.posts(), std::vector<WindowId>{window});
    EXPECT_EQ(desktop.lookups(), std::vector<std::string>(3, "class KOVRA"));
    EXPECT_EQ(clock.sleeps, Seconds(1, true));
  }
}

TEST_F(ProductCloserTest, BothTitlesAreHandledInOrderWhenNeitherIsOpen) {
  struct {
    const char* kind;
    std::string first, second;
  } kinds[] = {{"2", kCreator, kSecureCreator}, {"3", kLogManager, kLogLogin}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    fake::FakeClock clock;
    FakeDesktop desktop(clock);
    RunContext context;
    context.target.assign(k.kind);
    EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kSuccess);
    const std::vector<std::string> expected = {"title " + k.first, "title " + k.first,
                                               "title " + k.second, "title " + k.second};
    EXPECT_EQ(desktop.lookups(), expected);
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{3000, 3000}));
  }
}

TEST_F(ProductCloserTest, FirstTitleStayingStillHandlesTheSecond) {
  desktop.open("AnyClass", kCreator);  // ignores WM_QUIT
  RunContext context;
  context.target.assign("2");
  EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kProductRunning);
  EXPECT_EQ(desktop.lookups().size(), 12u + 2u);
  EXPECT_EQ(desktop.lookups().back(), "title " + kSecureCreator);
  EXPECT_EQ(clock.totalSleptMs(), 13000u);
}

TEST_F(ProductCloserTest, SecondTitleStayingGivesFour) {
  desktop.open("AnyClass", kSecureCreator);
  RunContext context;
  context.target.assign("2");
  EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kProductRunning);
  EXPECT_EQ(desktop.posts().size(), 1u);
}

TEST_F(ProductCloserTest, LoginTitleMatchesOnlyWithTheAsciiSpace) {
  desktop.open("AnyClass", Sjis("ログ情報管理　ログイン"));  // double-byte space
  RunContext context;
  context.target.assign("3");
  EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kSuccess);
  EXPECT_TRUE(desktop.posts().empty());

  const WindowId login = desktop.open("AnyClass", kLogLogin);
  desktop.quitsAfterPost(login, 0);
  EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kSuccess);
  EXPECT_EQ(desktop.posts(), std::vector<WindowId>{login});
}

TEST_F(ProductCloserTest, OtherKindsLookUpNothing) {
  for (const char* kind : {"", "4", "A"}) {
    SCOPED_TRACE(kind);
    desktop.open("KOVRA", kCreator);
    RunContext context;
    context.target.assign(kind);
    EXPECT_EQ(ProductCloser(context, desktop, clock, record), Outcome::kSuccess);
    EXPECT_TRUE(desktop.lookups().empty());
    EXPECT_TRUE(clock.sleeps.empty());
  }
}

// Each line of the record is written when its event happens, and says how
// the product's program ended.
TEST_F(ProductCloserTest, RecordLinesCarryTheTimeOfTheirEvent) {
  struct TimedRecord : RunRecord {
    explicit TimedRecord(fake::FakeClock& c) : clock(c) {}
    void write(RecordLevel, const std::string& text) override {
      lines.push_back(std::to_string(clock.nowMs) + " " + text);
    }
    fake::FakeClock& clock;
    std::vector<std::string> lines;
  };
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched);
    fake::FakeClock clock;
    FakeDesktop desktop(clock);
    TimedRecord timed(clock);
    const WindowId w = desktop.open("KOVRA", "Kovra");
    desktop.quitsAfterPost(w, 1500);
    desktop.outlivesWindow(w, 5000);
    if (!watched) desktop.hideProcess(w, error::kAccessDenied);
    EXPECT_EQ(CloseProductWindow("KOVRA", desktop, clock, timed), Outcome::kSuccess);
    std::vector<std::string> expected = {"0 product window \"KOVRA\" found, asked to quit",
                                         "2000 product window \"KOVRA\" is gone"};
    if (watched) {
      expected.push_back(
          "5000 the program of product window \"KOVRA\" still runs; waiting up to "
          "10 s for it to end");
      expected.push_back("6500 the program of product window \"KOVRA\" has ended");
    } else {
      expected.push_back(
          "2000 the program of product window \"KOVRA\" cannot be watched, its end "
          "is not waited for: access denied (5)");
    }
    EXPECT_EQ(timed.lines, expected);
  }
}

// The work done while the run waits for the product to let go of its files:
// once, after the last window is gone, and the wait still lasts its whole
// time from then on; never when a window stays.
TEST_F(ProductCloserTest, WorkIsDoneInsideTheLastWaitWhichStillLastsItsTime) {
  struct {
    const char* name;
    const char* kind;
    std::function<void(FakeDesktop&)> script;
    std::uint32_t workMs;
    Outcome expected;
    int works;
    std::vector<std::uint32_t> sleeps;
  } cases[] = {
      {"shorter than the wait", "0", [](FakeDesktop&) {}, 1200, Outcome::kSuccess, 1, {1800}},
      {"as long as the wait", "0", [](FakeDesktop&) {}, 3000, Outcome::kSuccess, 1, {}},
      {"longer than the wait", "1", [](FakeDesktop&) {}, 5000, Outcome::kSuccess, 1, {}},
      {"after the window quits",
       "0",
       [](FakeDesktop& d) { d.quitsAfterPost(d.open("KOVRA", "Kovra"), 0); },
       0,
       Outcome::kSuccess,
       1,
       {1000, 3000}},
      {"in the second title's wait",
       "2",
       [](FakeDesktop&) {},
       500,
       Outcome::kSuccess,
       1,
       {3000, 2500}},
      {"not while the window stays", "0", [](FakeDesktop& d) { d.open("KOVRA", "Kovra"); }, 500,
       Outcome::kProductRunning, 0, Seconds(10, false)},
      {"not when the first title stays",
       "3",
       [](FakeDesktop& d) { d.open("AnyClass", kLogManager); },
       500,
       Outcome::kProductRunning,
       0,
       {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 3000}},
      {"at once for a kind without windows",
       "4",
       [](FakeDesktop&) {},
       500,
       Outcome::kSuccess,
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeClock clock;
    FakeDesktop desktop(clock);
    c.script(desktop);
    RunContext context;
    context.target.assign(c.kind);
    int works = 0;
    const auto work = [&] {
      ++works;
      clock.nowMs += c.workMs;  // the work's own time
    };
    EXPECT_EQ(ProductCloser(context, desktop, clock, record, work), c.expected);
    EXPECT_EQ(works, c.works);
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
}

}  // namespace
}  // namespace kvr
