// A progress line on stderr for work over many files: "kvrPack build:
// 1200/6000 files", rewritten in place, then cleared. Shown only on a
// terminal and only for a few hundred files or more, so logs and pipes never
// see it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace kvr::pack {

class Progress {
 public:
  static constexpr std::size_t kFewHundred = 300;

  Progress(std::ostream& err, bool terminal, std::string what, std::size_t total)
      : err_(err),
        shown_(terminal && total >= kFewHundred),
        what_(std::move(what)),
        total_(total) {}
  ~Progress() {
    if (shown_ && drawn_) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more file done; the line changes at most every percent.
  void Step() {
    ++done_;
    if (!shown_ || (done_ * 100 / total_ == last_ && drawn_)) return;
    last_ = done_ * 100 / total_;
    const std::string line =
        what_ + ": " + std::to_string(done_) + "/" + std::to_string(total_) + " files";
    width_ = line.size();
    err_ << '\r' << line << std::flush;
    drawn_ = true;
  }

 private:
  std::ostream& err_;
  bool shown_;
  std::string what_;
  std::size_t total_;
  std::size_t done_ = 0, last_ = 0, width_ = 0;
  bool drawn_ = false;
};

}  // namespace kvr::pack
