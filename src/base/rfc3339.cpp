/*
 * Parses a timestamp into UTC seconds, nanoseconds and its offset in minutes. Reader moves through
 * the text once, left to right, and TRY and CHECK return the first error from parse_rfc3339. The
 * date and clock ranges are checked only once the whole text has been read; after that
 * days_from_civil turns the date into a day count.
 */
#include "base/rfc3339.hpp"

namespace tevani::base {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return at_ == text_.size(); }
  // The NUL returned at the end matches none of the characters the parser looks for, so a caller
  // can peek without testing done() first.
  char peek() const { return done() ? '\0' : text_[at_]; }
  // Exactly `width` digits.
  Result<int> digits(int width) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
      if (done()) return fail("premature end of input");
      const char c = text_[at_];
      if (c < '0' || c > '9') return fail("input contains invalid characters");
      value = value * 10 + (c - '0');
      ++at_;
    }
    return value;
  }
  Result<void> expect(char wanted) {
    if (done()) return fail("premature end of input");
    if (text_[at_] != wanted) return fail("input contains invalid characters");
    ++at_;
    return {};
  }
  // Has no bounds check: call it only after peeking at a real character, since done() tests for
  // equality and would miss a position past the end.
  void skip() { ++at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so it must be 1 to 12 already.
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Rounds down for negative years too: January of year 0 becomes year -1, which belongs to era
  // -1.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
  // therefore gives 0.
  return era * 146097 + day_of_era - 719468;
}

// The macro names a variable after its argument, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY(target, expression)                                          \
  auto target##_result = (expression);                                   \
  if (!target##_result) return std::unexpected(target##_result.error()); \
  auto target = *target##_result
// NOLINTEND(bugprone-macro-parentheses)

#define CHECK(expression) \
  if (auto checked = (expression); !checked) return std::unexpected(checked.error())

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  TRY(year, in.digits(4));
  CHECK(in.expect('-'));
  TRY(month, in.digits(2));
  CHECK(in.expect('-'));
  TRY(day, in.digits(2));
  if (in.done()) return fail("premature end of input");
  if (in.peek() != 'T' && in.peek() != 't' && in.peek() != ' ')
    return fail("input contains invalid characters");
  in.skip();
  TRY(hour, in.digits(2));
  CHECK(in.expect(':'));
  TRY(minute, in.digits(2));
  CHECK(in.expect(':'));
  TRY(second, in.digits(2));
  std::uint32_t nanoseconds = 0;
  if (in.peek() == '.') {
    in.skip();
    int count = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
      // Digits after the ninth are read but dropped, so the fraction is cut, not rounded, and
      // stays within 32 bits.
      if (count < 9) nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++count;
      in.skip();
    }
    if (count == 0)
      return in.done() ? fail("premature end of input") : fail("input contains invalid characters");
    // Scales a short fraction to nanoseconds: ".5" is multiplied by ten eight times and gives
    // 500000000.
    for (int i = count; i < 9; ++i) nanoseconds *= 10;
  }
  int offset = 0;
  if (in.done()) return fail("premature end of input");
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.skip();
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.peek() == '-' ? -1 : 1;
    in.skip();
    TRY(offset_hours, in.digits(2));
    CHECK(in.expect(':'));
    TRY(offset_minutes, in.digits(2));
    if (offset_hours > 23 || offset_minutes > 59) return fail("input is out of range");
    // The sign covers hours and minutes alike: "-05:30" is -330.
    offset = sign * (offset_hours * 60 + offset_minutes);
  } else {
    return fail("input contains invalid characters");
  }
  if (!in.done()) return fail("trailing input");
  // The month is tested first because days_in_month relies on it.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return fail("input is out of range");
  DateTime result;
  // A leap second counts as the last second of its minute.
  const int whole_seconds = second == 60 ? 59 : second;
  // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00 UTC.
  result.unix_seconds = days_from_civil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                        std::int64_t{minute} * 60 + whole_seconds -
                        static_cast<std::int64_t>(offset) * 60;
  result.nanoseconds = nanoseconds;
  result.offset_minutes = offset;
  return result;
}

}  // namespace tevani::base
