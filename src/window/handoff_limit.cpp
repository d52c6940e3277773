/*
 * Entries that have run out are dropped first, then the URL is checked against what is left; an
 * admitted hand-off is recorded but a dropped one is not, so repeating a URL does not prolong its
 * wait.
 */
#include "window/handoff_limit.hpp"

#include <utility>

namespace tevani::window {

void HandoffLimit::forget_before(Clock::time_point now) {
  std::erase_if(recent_, [&](const auto& entry) { return now - entry.second >= repeat_interval; });
  while (!unprompted_.empty() && now - unprompted_.front() >= unprompted_span)
    unprompted_.pop_front();
}

HandoffLimit::Verdict HandoffLimit::admit(const std::string& url, platform::Gesture gesture,
                                          Clock::time_point now) {
  forget_before(now);
  Outcome outcome = Outcome::hand_off;
  if (recent_.contains(url))
    outcome = Outcome::repeated;
  else if (gesture == platform::Gesture::none && unprompted_.size() >= unprompted_limit)
    outcome = Outcome::too_many;
  // exchange returns the old flag, so a run of drops gives first_drop once, until a hand-off
  // clears it.
  if (outcome != Outcome::hand_off) return {outcome, !std::exchange(dropping_, true)};
  dropping_ = false;
  recent_[url] = now;
  if (gesture == platform::Gesture::none) unprompted_.push_back(now);
  return {outcome};
}

}  // namespace tevani::window
