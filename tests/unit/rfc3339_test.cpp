/*
 * Feeds timestamps to parse_rfc3339 and checks the instant, the fraction and the offset it
 * returns, or that it refuses the text with a message.
 */
#include "base/rfc3339.hpp"

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

// EXPECT is used because ASSERT cannot appear in a function that returns a value.
std::optional<DateTime> parse(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) {
    EXPECT_FALSE(parsed.error().message.empty()) << text;
    return std::nullopt;
  }
  return *parsed;
}

// The seconds are in UTC while the offset is kept apart: 16:39:57-08:00 is 00:39:57Z the next day,
// with offset -480. A leap second counts as the second before it, so 23:59:60 gives the same
// 662687999 as 23:59:59. Nanoseconds run forward even before 1970, so the 1937 row is -1041337173
// plus 0.87 s. Digits after the ninth are cut, not rounded.
TEST(Rfc3339Test, ValidFormsGiveTheInstant) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    int offset;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"1985-04-12T23:20:50.52Z", 482196050, 520000000, 0},
      {"1996-12-19T16:39:57-08:00", 851042397, 0, -480},
      {"1990-12-31T23:59:60Z", 662687999, 0, 0},
      {"1990-12-31T15:59:60-08:00", 662687999, 0, -480},
      {"1937-01-01T12:00:27.87+00:20", -1041337173, 870000000, 20},
      {"2024-02-29t10:00:00z", 1709200800, 0, 0},
      {"2026-12-16 14:26:53.123456789123+01:00", 1797427613, 123456789, 60},
      {"1969-12-31T23:59:59Z", -1, 0, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->unix_seconds, c.seconds) << c.text;
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds) << c.text;
    EXPECT_EQ(parsed->offset_minutes, c.offset) << c.text;
  }
}

// Some rows have the right shape but name no real date or time, such as 30 February. Second 60 is
// accepted above, 61 is not. The last row ends in a full-width Z, which is three bytes and no
// ASCII letter.
TEST(Rfc3339Test, InvalidFormsAreRefusedWithAReason) {
  for (const char* text : {"",
                           "2024-02-30T00:00:00Z",
                           "2023-02-29T00:00:00Z",
                           "2024-13-01T00:00:00Z",
                           "2024-00-10T00:00:00Z",
                           "2024-01-00T00:00:00Z",
                           "2024-01-01T24:00:00Z",
                           "2024-01-01T00:60:00Z",
                           "2024-01-01T00:00:61Z",
                           "2024-01-01T00:00:00",
                           "2024-01-01",
                           "2024-01-01T00:00Z",
                           "2024-1-01T00:00:00Z",
                           "2024-01-01T00:00:00.Z",
                           "2024-01-01T00:00:00+0100",
                           "2024-01-01T00:00:00+24:00",
                           "2024-01-01T00:00:00+01:60",
                           "2024-01-01T00:00:00Zjunk",
                           "2024-01-01X00:00:00Z",
                           " 2024-01-01T00:00:00Z",
                           "+2024-01-01T00:00:00Z",
                           "2024-01-01T00:00:00\xEF\xBC\xBA"}) {
    EXPECT_FALSE(parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tevani::base
