// URL patterns for the bridge's remote-origin grants.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/url.hpp"

namespace tevani::base {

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
  static Result<UrlPattern> parse(std::string_view pattern);
  bool matches(const Url& url) const;
  bool matches(std::string_view url) const;  // an unparsable URL never matches

 private:
  struct Program;  // the compiled components
  explicit UrlPattern(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
  std::shared_ptr<const Program> program_;
};

}  // namespace tevani::base
