/*
 * Checks the window's answers to trouble: what follows a crash, how long to wait between offline
 * retries, and what the built-in pages contain. Times are passed in as values, so nothing here
 * sleeps. The pages are searched as text for the filled-in parts and for placeholders left behind.
 */
#include "window/recovery.hpp"

#include <gtest/gtest.h>

namespace tevani::window {
namespace {

using namespace std::chrono_literals;

// The limit itself is outside the minute: 59 s comes 59 s after the first death and offers the
// page, while 119 s comes exactly 60 s after that and reloads.
TEST(CrashHistoryTest, OnlyADeathWithinAMinuteOfThePreviousOneOffersTheReloadPage) {
  struct Step {
    std::chrono::seconds at;
    CrashResponse expected;
  };
  // Times since the first death; each death is measured from the one before.
  const Step steps[] = {
      {0s, CrashResponse::reload},         {59s, CrashResponse::offer_reload},
      {119s, CrashResponse::reload},       {180s, CrashResponse::reload},
      {181s, CrashResponse::offer_reload}, {182s, CrashResponse::offer_reload},
  };
  // One history serves all the steps, since each answer depends on the death recorded before it.
  // The order of the steps therefore matters.
  CrashHistory history;
  const auto start = Clock::now();
  for (const auto& step : steps)
    EXPECT_EQ(history.record(start + step.at), step.expected) << step.at.count() << " s";
}

TEST(OfflineRetryTest, BacksOffFromAFewSecondsToHalfAMinute) {
  std::chrono::seconds previous{0};
  // Each delay must be no shorter than the last, which allows it to stay level once it has reached
  // the limit of 30 s.
  for (unsigned attempt = 0; attempt < 20; ++attempt) {
    const auto delay = offline_retry_delay(attempt);
    EXPECT_GE(delay, previous) << attempt;
    EXPECT_LE(delay, 30s) << attempt;
    previous = delay;
  }
  EXPECT_LE(offline_retry_delay(0), 3s);
  EXPECT_EQ(offline_retry_delay(20), 30s);
  // The largest unsigned value catches a delay that grows by shifting or multiplying and then
  // overflows to something small.
  EXPECT_EQ(offline_retry_delay(~0u), 30s);
}

TEST(ShellPagesTest, TheOfflinePageCountsDownFromTheDelay) {
  const auto page = offline_page(7s);
  // The number appears both in the visible text and in the script's counter, and the two must
  // agree or the countdown would jump at its first tick.
  EXPECT_NE(page.find("<span id=\"seconds\">7</span>"), std::string::npos);
  EXPECT_NE(page.find("let left = 7;"), std::string::npos);
  EXPECT_EQ(page.find("@SECONDS@"), std::string::npos);
}

TEST(ShellPagesTest, TheReloadPageCarriesItsAddressAsAScriptString) {
  struct Case {
    std::string url;
    std::string literal;
  };
  const Case cases[] = {
      {"https://thequill.app/notes/1?q=a#b", R"("https://thequill.app/notes/1?q=a#b")"},
      // A page's address cannot end the script or the string it sits in.
      {"https://thequill.app/</script><script>alert(1)</script>",
       R"("https://thequill.app/\u003c/script>\u003cscript>alert(1)\u003c/script>")"},
      {R"(https://thequill.app/a"b\c)", R"("https://thequill.app/a\"b\\c")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    const auto page = reload_page(c.url);
    // The search includes the closing semicolon, so extra text after the literal would not match.
    EXPECT_NE(page.find("const address = " + c.literal + ";"), std::string::npos) << c.url;
    EXPECT_EQ(page.find("@URL@"), std::string::npos);
  }
}

}  // namespace
}  // namespace tevani::window
