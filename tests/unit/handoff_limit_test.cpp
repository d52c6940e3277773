#include "window/handoff_limit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tevani::window {
namespace {

using Outcome = HandoffLimit::Outcome;
using platform::Gesture;

struct Step {
  int at_ms;  // since the scenario's start
  std::string url;
  Gesture gesture;
  Outcome outcome;
  bool first_drop = false;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// `count` hand-offs of distinct URLs, `every_ms` apart from `from_ms`, all going through.
std::vector<Step> distinct(int count, int from_ms, int every_ms, const std::string& prefix,
                           Gesture gesture = Gesture::none) {
  std::vector<Step> steps;
  steps.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    steps.push_back({from_ms + i * every_ms, "https://example.org/" + prefix + std::to_string(i),
                     gesture, Outcome::hand_off});
  return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string a = "https://example.org/a";
const std::string b = "https://example.org/b";

class HandoffLimitTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(HandoffLimitTest, AdmitsWhatTheLimitsAllowAndFlagsTheFirstDropOfABurst) {
  HandoffLimit limit;
  const auto start = HandoffLimit::Clock::now();
  std::size_t index = 0;
  for (const auto& step : GetParam().steps) {
    const auto verdict =
        limit.admit(step.url, step.gesture, start + std::chrono::milliseconds(step.at_ms));
    EXPECT_EQ(verdict.outcome, step.outcome) << "step " << index << " at " << step.at_ms << " ms";
    EXPECT_EQ(verdict.first_drop, step.first_drop)
        << "step " << index << " at " << step.at_ms << " ms";
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HandoffLimitTest,
    ::testing::Values(
        // The same URL again within two seconds of its last hand-off is
        // dropped, a click being no exception; from two seconds on it goes
        // again. Drops do not push the two seconds further.
        Scenario{"SameUrlWithinTwoSeconds",
                 {{0, a, Gesture::none, Outcome::hand_off},
                  {1, a, Gesture::none, Outcome::repeated, true},
                  {1000, a, Gesture::user, Outcome::repeated},
                  {1999, a, Gesture::none, Outcome::repeated},
                  {1999, b, Gesture::none, Outcome::hand_off},
                  {2000, a, Gesture::none, Outcome::hand_off},
                  {3999, b, Gesture::user, Outcome::hand_off},
                  {3999, a, Gesture::user, Outcome::repeated, true},
                  {4000, a, Gesture::user, Outcome::hand_off}}},
        // Twenty hand-offs without a gesture fill any ten seconds; each
        // leaves the count ten seconds after it went out.
        Scenario{"TwentyWithoutAGestureInTenSeconds",
                 join({distinct(20, 0, 100, "x"),
                       {{2000, b, Gesture::none, Outcome::too_many, true},
                        {9999, a, Gesture::none, Outcome::too_many}},
                       distinct(2, 10000, 100, "y"),
                       {{10150, b, Gesture::none, Outcome::too_many, true},
                        {12000, b, Gesture::none, Outcome::hand_off}}})},
        // A click or key press hands off past the count, and does not add
        // to it; its hand-off ends the burst of drops, so the next drop is
        // reported again.
        Scenario{"AGestureGoesThroughAndIsNotCounted",
                 join({distinct(20, 0, 10, "x"),
                       {{500, a, Gesture::none, Outcome::too_many, true},
                        {600, a, Gesture::user, Outcome::hand_off},
                        {700, b, Gesture::none, Outcome::too_many, true},
                        {800, b, Gesture::none, Outcome::too_many}}})},
        // Only clicked hand-offs: the count of those without a gesture stays empty.
        Scenario{"ClickedHandOffsLeaveTheCountEmpty",
                 join({distinct(30, 0, 10, "c", Gesture::user),
                       distinct(20, 400, 10, "u"),
                       {{700, a, Gesture::none, Outcome::too_many, true}}})},
        // One line per burst whatever the reasons for its drops.
        Scenario{"OneReportPerBurstWhateverTheReason",
                 join({distinct(19, 0, 10, "x"),
                       {{200, a, Gesture::none, Outcome::hand_off},
                        {210, a, Gesture::none, Outcome::repeated, true},
                        {220, b, Gesture::none, Outcome::too_many},
                        {230, a, Gesture::none, Outcome::repeated},
                        {240, b, Gesture::none, Outcome::too_many}}})}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::window
