// The pieces of a URL pattern that its three stages share: the tokenizer
// (url_pattern_tokens.cpp), the compiler of one component
// (url_pattern_compile.cpp) and the splitter of a whole pattern
// (url_pattern.cpp). Not for use outside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tevani::base::url_pattern_syntax {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- Tokens ------------------------------------------------------------------

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the pattern
  std::string_view value;
};

// Strict tokenizing refuses malformed syntax; lenient tokenizing (used to
// split a whole pattern into components) keeps it as an invalid-char token
// and leaves the refusal to the component that contains it.
enum class Policy { kStrict, kLenient };

// Splits a pattern's text into tokens.
Result<std::vector<Token>> tokenize(std::string_view in, Policy policy);

// ---- Components ---------------------------------------------------------------

enum Component : std::size_t {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash
};
inline constexpr std::size_t kComponentCount = 8;

inline constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                                 "https", "ws",   "wss"};

inline std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// How fixed text of each component is brought to the form a parsed URL has,
// so that "/a b" in a pattern meets "/a%20b" in a URL.
enum class Canon {
  kProtocol,
  kUserinfo,
  kHostname,
  kIpv6Hostname,
  kPort,
  kPathname,
  kOpaquePathname,
  kSearch,
  kHash
};

struct Options {
  std::string_view delimiter;  // what a segment wildcard stops at ("" for nothing)
  std::string_view prefix;     // a char that, right before a group, belongs to it
};
inline constexpr Options kDefaultOptions{"", ""};
inline constexpr Options kHostnameOptions{".", ""};
inline constexpr Options kPathnameOptions{"/", "/"};

// A component compiles to a small nondeterministic automaton, run over the
// text with all live states at once: time linear in the text, no recursion,
// no backtracking blow-up however the wildcards are stacked.
struct Instr {
  enum class Op : std::uint8_t { kChar, kAny, kAnyBut, kSplit, kJump, kMatch } op;
  char ch = 0;                 // kChar: the byte; kAnyBut: the excluded byte
  std::uint32_t x = 0, y = 0;  // kSplit: both targets; kJump: x
};
using Code = std::vector<Instr>;

// Compiles one component's pattern, its fixed text brought to its canonical form.
Result<Code> compile_component(std::string_view pattern, Canon canon, Options options);

// Whether the program matches the whole of the text.
bool run_program(const Code& code, std::string_view text);

// Whether a compiled scheme pattern matches one of the special schemes.
bool matches_special_scheme(const Code& protocol);

}  // namespace tevani::base::url_pattern_syntax
