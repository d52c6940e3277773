// UTF-8 decoding shared by the parsers of outside text. Well-formed means no
// overlong forms, surrogates, code points beyond U+10FFFF or cut-off sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tevani::base {

struct Utf8Unit {
  char32_t code_point;  // for an invalid byte: the byte itself
  std::size_t length;   // bytes taken; an invalid byte is taken on its own
  bool valid;
};

// The code point starting at `at`, which must be < text.size(). A byte that
// does not start a well-formed sequence is an invalid unit of length 1.
Utf8Unit decode_utf8(std::string_view text, std::size_t at);

// The text with each maximal invalid subpart (a lone bad byte, or the bytes
// of a sequence up to where it goes wrong) replaced by one U+FFFD.
std::string sanitize_utf8(std::string_view text);

bool is_utf8(std::string_view text);

}  // namespace tevani::base
