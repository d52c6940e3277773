// RFC 3339 date-times ("1985-04-12T23:20:50.52Z", "1996-12-19T16:39:57-08:00"):
// strict parsing with every field range checked, including leap days.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace tevani::base {

struct DateTime {
  std::int64_t unix_seconds = 0;  // the instant, UTC
  std::uint32_t nanoseconds = 0;
  int offset_minutes = 0;  // as written; "Z" and "-00:00" are 0
};

// The date-time, or the reason there is none.
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace tevani::base
