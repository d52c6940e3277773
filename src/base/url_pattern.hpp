// URL patterns for the bridge's remote-origin grants.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/url.hpp"

namespace tevani::base {

class UrlPatternResult;

// A pattern such as "https://thequill.app/*", parsed the way the WHATWG URL
// Pattern standard parses a constructor string without a base URL, and
// matched case-sensitively against the components of a parsed URL.
//
// Grant-friendly defaults on top of the standard's: an absent or empty search
// or hash part matches any, and so does a path that is absent, empty or "/".
//
// Supported: fixed text, "*", named groups (":id"), "{...}" groups, the
// modifiers "?", "*" and "+", and backslash escapes. Refused: regular-expression
// groups "(...)", except the two that spell a wildcard ("(.*)", and one
// segment, "([^\/]+?)" in a path); group names with non-ASCII letters; fixed
// host text that would end the host early; ports that are not plain numbers.
class UrlPattern {
 public:
  static UrlPatternResult parse(std::string_view pattern);
  bool matches(const Url& url) const;
  bool matches(std::string_view url) const;  // an unparsable URL never matches

 private:
  struct Program;  // the compiled components
  explicit UrlPattern(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
  std::shared_ptr<const Program> program_;
};

// The outcome of UrlPattern::parse: a pattern or the reason it was refused.
// Read like std::expected (which not every compiler that builds this has).
class UrlPatternResult {
 public:
  UrlPatternResult(UrlPattern pattern)
      : pattern_(std::move(pattern)) {}  // implicit, as with expected
  static UrlPatternResult failure(std::string error) {
    UrlPatternResult result;
    result.error_ = std::move(error);
    return result;
  }

  bool has_value() const { return pattern_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const UrlPattern& value() const { return pattern_.value(); }  // throws when there is none
  const UrlPattern& operator*() const { return *pattern_; }
  const UrlPattern* operator->() const { return &*pattern_; }
  const std::string& error() const { return error_; }  // empty when there is a pattern

 private:
  UrlPatternResult() = default;
  std::optional<UrlPattern> pattern_;
  std::string error_;
};

}  // namespace tevani::base
