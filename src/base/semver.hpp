// Semantic Versioning 2.0.0: strict parsing, printing, and precedence, with
// build metadata compared last so that no two different versions are equal.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tevani::base {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;

  std::string to_string() const;
  // Precedence by the standard; equal versions are then ordered by their
  // build metadata (none before some, identifiers compared like pre-release ones).
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// The version, or the reason there is none.
Result<Version> parse_version(std::string_view text);

}  // namespace tevani::base
