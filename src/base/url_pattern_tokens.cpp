/*
 * Splits pattern text into tokens in one left-to-right pass and closes the list with an empty kEnd
 * token. The byte offset `index` is shared by the loop and two lambdas: `add` records a token at
 * the current offset and then moves on, and `malformed` applies the policy to a syntax error.
 * Token values are views into the input, so the pattern text must outlive the tokens.
 */
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/url_pattern_syntax.hpp"
#include "base/utf8.hpp"

namespace tevani::base::url_pattern_syntax {
namespace {

bool is_name_start(char c) { return is_alpha(c) || c == '$' || c == '_'; }
bool is_name_part(char c) { return is_name_start(c) || is_digit(c); }

}  // namespace

// A non-ASCII byte right after a group name or its ':' fails under both policies; the other errors
// go through `malformed`.
Result<std::vector<Token>> tokenize(std::string_view in, Policy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const auto add = [&](TokenType type, std::size_t next, std::size_t value_at,
                       std::size_t value_length) {
    // Stores the old `index` before moving it, so an escape or a name is located at its '\' or ':'
    // although its value starts one byte later.
    tokens.push_back({type, index, in.substr(value_at, value_length)});
    index = next;
  };
  // False when the policy refuses it; the caller then fails with the reason.
  const auto malformed = [&](std::size_t next) {
    if (policy == Policy::kStrict) return false;
    add(TokenType::kInvalidChar, next, index, next - index);
    return true;
  };

  while (index < in.size()) {
    const char c = in[index];
    const std::size_t next = index + 1;
    switch (c) {
      case '*':
        add(TokenType::kAsterisk, next, index, 1);
        continue;
      case '+':
      case '?':
        add(TokenType::kOtherModifier, next, index, 1);
        continue;
      case '{':
        add(TokenType::kOpen, next, index, 1);
        continue;
      case '}':
        add(TokenType::kClose, next, index, 1);
        continue;
      default:
        break;
    }
    if (c == '\\') {
      if (next == in.size()) {
        if (!malformed(next)) return fail("a pattern cannot end with a backslash");
        continue;
      }
      // The end check above keeps `next` inside the text, as decode_utf8 requires.
      const std::size_t length = decode_utf8(in, next).length;
      add(TokenType::kEscapedChar, next + length, next, length);
      continue;
    }
    if (c == ':') {
      std::size_t end = next;
      // The first character may not be a digit: ":id2/" gives the name "id2", while ":2" has none.
      while (end < in.size() && (end == next ? is_name_start(in[end]) : is_name_part(in[end])))
        ++end;
      // Which non-ASCII letters may continue a name would take Unicode's
      // identifier tables; such names are refused rather than guessed.
      if (end < in.size() && !is_ascii(in[end])) {
        return fail("group names are limited to ASCII letters, digits, '$' and '_'");
      }
      if (end == next) {
        if (!malformed(next)) return fail("':' must start a group name");
        continue;
      }
      add(TokenType::kName, end, next, end - next);
      continue;
    }
    if (c == '(') {
      // Counts open parentheses so that "(a(?:b)c)" ends at its last ')' and yields "a(?:b)c". A
      // nested '(' must be followed by '?'.
      int depth = 1;
      std::size_t pos = next;
      const char* why = nullptr;
      while (pos < in.size()) {
        const char r = in[pos];
        if (!is_ascii(r)) {
          why = "a regular-expression group takes ASCII only";
        } else if (pos == next && r == '?') {
          why = "a regular-expression group cannot start with '?'";
        } else if (r == '\\') {
          if (pos + 1 == in.size() || !is_ascii(in[pos + 1])) {
            why = "bad escape in a regular-expression group";
          } else {
            // Skips the escaped character too, so "\)" does not close the group.
            pos += 2;
            continue;
          }
        } else if (r == ')') {
          if (--depth == 0) {
            // Steps past the closing ')', which the length checks below count on.
            ++pos;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (pos + 1 == in.size() || in[pos + 1] != '?') why = "capturing groups cannot nest";
        }
        if (why) break;
        ++pos;
      }
      if (!why && depth != 0) why = "unbalanced '('";
      if (!why && pos - next == 1) why = "empty regular-expression group";
      if (why) {
        // When lenient, the '(' alone becomes the invalid token and scanning resumes right after
        // it.
        if (!malformed(next)) return fail(why);
        continue;
      }
      add(TokenType::kRegexp, pos, next, pos - next - 1);
      continue;
    }
    // An invalid byte has length 1, so the loop still advances.
    const std::size_t length = decode_utf8(in, index).length;
    add(TokenType::kChar, index + length, index, length);
  }
  add(TokenType::kEnd, index, index, 0);
  return tokens;
}

}  // namespace tevani::base::url_pattern_syntax
