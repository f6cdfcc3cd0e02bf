#pragma once

// How often the view may lose its page process and still be given the page
// again: a page that dies each time it is loaded must not keep the window
// loading it for ever. Plain C++ so that a unit test can drive the clock;
// one owner, on whichever thread it lives (the GTK main thread in the shell).
#include <chrono>
#include <deque>

namespace tarnwell::shell {

class ViewEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 3;
  static constexpr auto kWindow = std::chrono::minutes(1);

  // Records an end at `now`; true while the page may be loaded again, false
  // once this end is the kLimit-th within kWindow.
  bool record(Clock::time_point now) {
    ends_.push_back(now);
    while (now - ends_.front() >= kWindow) ends_.pop_front();
    return static_cast<int>(ends_.size()) < kLimit;
  }

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace tarnwell::shell
