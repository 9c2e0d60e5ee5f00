#include "steps/ProductCloser.h"

#include <cstring>

#include "base/RecordLine.h"

namespace kvr {
namespace {

// The main product's window is known by its class; the other products'
// windows by their titles (Shift-JIS).
constexpr char kMainWindowClass[] = "KOVRA";
constexpr const char* kCreatorTitles[] = {
    // "installer creation software"
    "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x89\x90\xb6\x90\xac\x83\x5c\x83\x74\x83\x67",
    // the security-enhanced edition of it
    "\x83\x5a\x83\x4c\x83\x85\x83\x8a\x83\x65\x83\x42\x8b\xad\x89\xbb\x94\xc5\x83\x43\x83\x93\x83"
    "\x58\x83\x67\x81\x5b\x83\x89\x90\xb6\x90\xac\x83\x5c\x83\x74\x83\x67",
};
constexpr const char* kLogManagerTitles[] = {
    // "log information management"
    "\x83\x8d\x83\x4f\x8f\xee\x95\xf1\x8a\xc7\x97\x9d",
    // its login window; the words are parted by one ASCII space
    "\x83\x8d\x83\x4f\x8f\xee\x95\xf1\x8a\xc7\x97\x9d\x20\x83\x8d\x83\x4f\x83\x43\x83\x93",
};

constexpr int kRounds = 10;
constexpr std::uint32_t kRoundMs = 1000;
constexpr std::uint32_t kSettleMs = 3000;
// How much longer than the settling wait the program that owned the window
// may take to end: a program that saves its files on the way out writes
// nothing after the moves.
constexpr std::uint32_t kProcessEndMs = 10000;

// The wait that lets a quitting program release its files, with `work` done
// inside it: it still ends no sooner than kSettleMs after it began.
void Settle(Clock& clock, const SettleWork& work) {
  const std::uint64_t began = clock.elapsedMs();
  if (work) work();
  const std::uint64_t spent = clock.elapsedMs() - began;
  if (spent < kSettleMs) clock.sleepMs(kSettleMs - static_cast<std::uint32_t>(spent));
}

Outcome CloseBoth(const char* const (&titles)[2], Desktop& desktop, Clock& clock, RunRecord& record,
                  const SettleWork& duringSettle) {
  // Both windows are always handled, even when the first stays; the work
  // waits for the last wait of a run that can go on.
  const Outcome first = CloseProductWindow(titles[0], desktop, clock, record);
  const Outcome second = CloseProductWindow(titles[1], desktop, clock, record,
                                            first == Outcome::kSuccess ? duringSettle : nullptr);
  return first == Outcome::kSuccess && second == Outcome::kSuccess ? Outcome::kSuccess
                                                                   : Outcome::kProductRunning;
}

}  // namespace

Outcome CloseProductWindow(const char* name, Desktop& desktop, Clock& clock, RunRecord& record,
                           const SettleWork& duringSettle) {
  return CatchAtEdge([&]() -> Outcome {
    const bool byClass = std::strcmp(name, kMainWindowClass) == 0;
    auto lookUp = [&] { return byClass ? desktop.findByClass(name) : desktop.findByTitle(name); };

    // Only the window found first is asked to quit; whether the post arrived
    // shows in the lookups that follow.
    const WindowId found = lookUp();
    // Its program, taken before it is asked to quit, so that its end can be
    // waited for once the window is gone.
    std::unique_ptr<ProcessWatch> owner;
    std::uint32_t unwatched = 0;
    if (found != 0) {
      Result<std::unique_ptr<ProcessWatch>> watched = desktop.watchOwner(found);
      unwatched = watched.error();
      owner = std::move(watched);
      const Result<void> posted = desktop.postQuit(found);
      {
        RecordLine line(record, RecordLevel::kInfo);
        line << "product window ";
        line.value(name) << (posted ? " found, asked to quit"
                                    : " found, the request to quit failed: ");
        if (!posted) line.error(posted.error());
      }
      for (int round = 0; round < kRounds; ++round) {
        clock.sleepMs(kRoundMs);
        if (lookUp() == 0) break;
      }
    }
    // The final lookup is made in every case: a window of that name that is
    // there now, asked or not, keeps the product running.
    if (lookUp() != 0) {
      RecordLine line(record, RecordLevel::kError);
      line << "product window ";
      line.value(name) << " is still there";
      return Outcome::kProductRunning;
    }
    if (found != 0) {
      RecordLine line(record, RecordLevel::kInfo);
      line << "product window ";
      line.value(name) << " is gone";
    }
    if (found != 0 && !owner) {
      RecordLine line(record, RecordLevel::kWarning);
      line << "the program of product window ";
      line.value(name) << " cannot be watched, its end is not waited for: ";
      line.error(unwatched);
    }
    Settle(clock, duringSettle);
    if (owner && !owner->waitEnded(0)) {
      {
        RecordLine line(record, RecordLevel::kInfo);
        line << "the program of product window ";
        line.value(name) << " still runs; waiting up to "
                         << static_cast<long long>(kProcessEndMs / 1000) << " s for it to end";
      }
      if (!owner->waitEnded(kProcessEndMs)) {
        RecordLine line(record, RecordLevel::kError);
        line << "the program of product window ";
        line.value(name) << " did not end";
        return Outcome::kProductRunning;
      }
      RecordLine line(record, RecordLevel::kInfo);
      line << "the program of product window ";
      line.value(name) << " has ended";
    }
    return Outcome::kSuccess;
  });
}

Outcome ProductCloser(const RunContext& context, Desktop& desktop, Clock& clock, RunRecord& record,
                      const SettleWork& duringSettle) {
  return CatchAtEdge([&]() -> Outcome {
    switch (context.TargetKind()) {
      case '0':
      case '1':
        return CloseProductWindow(kMainWindowClass, desktop, clock, record, duringSettle);
      case '2':
        return CloseBoth(kCreatorTitles, desktop, clock, record, duringSettle);
      case '3':
        return CloseBoth(kLogManagerTitles, desktop, clock, record, duringSettle);
      default:
        if (duringSettle) duringSettle();
        return Outcome::kSuccess;
    }
  });
}

}  // namespace kvr
