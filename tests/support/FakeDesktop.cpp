/*
 * Simulates a desktop of top-level windows whose lifetimes are spans of the shared FakeClock's
 * virtual time, so existence, lookup and process checks read clock_.nowMs instead of stored flags.
 * Windows live in a vector indexed by id minus kFirstId. Set-up calls change a window's record,
 * while lookups append to lookups_ and posts to posts_ before answering. postQuit can shorten a
 * window's untilMs, processEndMs adds outlivesMs to that end, and FakeProcessWatch advances the
 * clock toward that moment.
 */
#include "FakeDesktop.h"

namespace kvr::fake {
namespace {

char FoldAscii(char c) {
  // Lowers only A to Z; every other byte, including any above 0x7F, passes through unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  // True for a byte that starts a double-byte character, whose next byte must then be compared
  // exactly.
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

bool FakeDesktop::SameName(const std::string& a, const std::string& b) {
  // Equal sizes are checked first, so b can be indexed at every position valid for a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte in the last position has no trail byte, so it falls through to the folded
    // comparison.
    if (IsLeadByte(a[i]) && i + 1 < a.size()) {
      // A trail byte is not a letter, whatever ASCII code it shares.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      // Skips the trail byte, which was just compared.
      ++i;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

WindowId FakeDesktop::open(const std::string& className, const std::string& title,
                           std::uint64_t fromMs, std::uint64_t untilMs) {
  windows_.push_back(
      Window{className, title, fromMs, untilMs, std::nullopt, 0, std::nullopt, std::nullopt});
  // Ids follow push order and are never reused: the first window gets kFirstId, the third kFirstId
  // + 2.
  return kFirstId + windows_.size() - 1;
}

const FakeDesktop::Window* FakeDesktop::at(WindowId window) const {
  // Rejects ids below kFirstId, including the 0 that find returns for no match, before the
  // unsigned subtraction could wrap.
  if (window < kFirstId || window - kFirstId >= windows_.size()) return nullptr;
  return &windows_[window - kFirstId];
}

void FakeDesktop::quitsAfterPost(WindowId window, std::uint64_t delayMs) {
  // vector::at throws std::out_of_range for an unknown id, unlike at(), which returns null.
  windows_.at(window - kFirstId).quitDelayMs = delayMs;
}

bool FakeDesktop::exists(WindowId window) const {
  const Window* w = at(window);
  const std::uint64_t now = clock_.nowMs;
  // fromMs is inclusive and untilMs exclusive: a window open from 100 to 200 exists at 100 but not
  // at 200.
  return w != nullptr && w->fromMs <= now && now < w->untilMs;
}

WindowId FakeDesktop::find(bool byClass, const std::string& name) const {
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const WindowId id = kFirstId + i;
    const Window& w = windows_[i];
    // Scans in opening order, so the earliest-opened live match wins; windows not yet open or
    // already gone are skipped.
    if (exists(id) && SameName(byClass ? w.className : w.title, name)) return id;
  }
  return 0;
}

WindowId FakeDesktop::findByClass(const char* className) {
  // The hook runs before the lookup is logged and answered, so windows it opens or closes affect
  // this very lookup.
  if (beforeLookup) beforeLookup(lookups_.size());
  lookups_.push_back(std::string("class ") + className);
  return find(true, className);
}

WindowId FakeDesktop::findByTitle(const char* title) {
  if (beforeLookup) beforeLookup(lookups_.size());
  lookups_.push_back(std::string("title ") + title);
  return find(false, title);
}

Result<void> FakeDesktop::postQuit(WindowId window) {
  // Every attempt is logged, even one to a missing window or to one that refuses.
  posts_.push_back(window);
  if (!exists(window)) return Failure(error::kInvalidWindowHandle);
  Window& w = windows_[window - kFirstId];
  // A refusal returns before quitDelayMs is applied, so the window's lifetime stays unchanged.
  if (w.postRefusal) return Failure(*w.postRefusal);
  if (w.quitDelayMs) {
    const std::uint64_t gone = clock_.nowMs + *w.quitDelayMs;
    // Only ever shortens the lifetime. Example: now 1000, delay 50, untilMs kNever becomes 1050;
    // an untilMs of 1020 stays.
    if (gone < w.untilMs) w.untilMs = gone;
  }
  return {};
}

void FakeDesktop::outlivesWindow(WindowId window, std::uint64_t ms) {
  windows_.at(window - kFirstId).outlivesMs = ms;
}

void FakeDesktop::hideProcess(WindowId window, std::uint32_t code) {
  windows_.at(window - kFirstId).hiddenCode = code;
}

void FakeDesktop::refusePost(WindowId window, std::uint32_t code) {
  windows_.at(window - kFirstId).postRefusal = code;
}

std::uint64_t FakeDesktop::processEndMs(WindowId window) const {
  const Window& w = windows_.at(window - kFirstId);
  // Checking kNever before adding keeps the sum from overflowing; the default outlivesMs of 0 ends
  // the program with its window.
  if (w.untilMs == kNever || w.outlivesMs == kNever) return kNever;
  return w.untilMs + w.outlivesMs;
}

bool FakeDesktop::processRuns(WindowId window) const {
  const Window* w = at(window);
  return w != nullptr && w->fromMs <= clock_.nowMs && clock_.nowMs < processEndMs(window);
}

class FakeProcessWatch : public ProcessWatch {
 public:
  FakeProcessWatch(FakeDesktop& desktop, WindowId window) : desktop_(desktop), window_(window) {}
  // Returns at once if the program has ended. Otherwise it sleeps the fake clock exactly to the
  // end and returns true, or sleeps the whole timeout and returns false. Example: now 100, end
  // 130, ms 50 sleeps 30 and returns true; ms 20 sleeps 20 and returns false; ms 0 returns false
  // without sleeping.
  bool waitEnded(std::uint32_t ms) override {
    const std::uint64_t now = desktop_.clock_.nowMs;
    const std::uint64_t end = desktop_.processEndMs(window_);
    if (end <= now) return true;
    const bool ends = end - now <= ms;
    if (!ends && ms == 0) return false;
    // The cast cannot truncate: ends implies end - now <= ms.
    desktop_.clock_.sleepMs(ends ? static_cast<std::uint32_t>(end - now) : ms);
    return ends;
  }

 private:
  FakeDesktop& desktop_;
  WindowId window_;
};

Result<std::unique_ptr<ProcessWatch>> FakeDesktop::watchOwner(WindowId window) {
  if (!exists(window)) return Failure(error::kInvalidWindowHandle);
  // Checked after existence, so a vanished window reports kInvalidWindowHandle even when its
  // process is hidden.
  if (const std::optional<std::uint32_t> code = at(window)->hiddenCode) return Failure(*code);
  return std::make_unique<FakeProcessWatch>(*this, window);
}

}  // namespace kvr::fake
