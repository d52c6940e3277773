// Glob patterns for window and web-view labels, as the permission table
// names them.
#pragma once

#include <string_view>

namespace tevani::base {

// Glob match of a whole label: "*" any run of characters, "?" one character,
// "[abc]", "[a-z]", "[!a-z]" (or "[^a-z]") one character of a set; a backslash
// makes the next character literal. Characters are UTF-8 code points; case
// matters. A malformed pattern (an unclosed "[", a reversed range, a trailing
// backslash) matches nothing.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tevani::base
