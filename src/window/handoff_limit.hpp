// Keeps one window's pages from flooding the desktop with URLs. A redirect
// loop, a frame that keeps reloading an outside site or a script opening link
// after link would otherwise start a browser tab (or a mail program) each
// time. Pure: the caller reads the clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "platform/window.hpp"

namespace tevani::window {

class HandoffLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // The same URL handed off again this soon after it last was is dropped,
  // with or without a gesture: a double click opens one tab.
  static constexpr std::chrono::seconds repeat_interval{2};
  // At most this many hand-offs without a user gesture in any such span.
  static constexpr std::size_t unprompted_limit = 20;
  static constexpr std::chrono::seconds unprompted_span{10};

  enum class Outcome {
    hand_off,  // goes to the desktop, and is counted
    repeated,  // dropped: the same URL went out less than repeat_interval ago
    too_many,  // dropped: unprompted_limit hand-offs without a gesture within the span
  };
  struct Verdict {
    Outcome outcome;
    // The first drop since a hand-off last went through: the one worth a line.
    bool first_drop = false;
  };

  // Decides about one hand-off of `url` (its serialised text) at `now`, and
  // remembers it. Times passed in never go back.
  Verdict admit(const std::string& url, platform::Gesture gesture, Clock::time_point now);

 private:
  void forget_before(Clock::time_point now);

  std::map<std::string, Clock::time_point, std::less<>> recent_;  // URL -> its last hand-off
  std::deque<Clock::time_point> unprompted_;                      // within unprompted_span
  bool dropping_ = false;
};

}  // namespace tevani::window
