// Character classes and percent-encoding as the URL parser and its host
// parsing use them; not for other code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace tevani::base::url_text {

inline constexpr int kEof = -1;

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(int c) { return is_digit(c) || is_alpha(c); }
inline bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_any(int c, std::string_view set) {
  return c != kEof && set.find(static_cast<char>(c)) != std::string_view::npos;
}
inline char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}
inline int byte_at(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof;
}

inline int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

inline std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// ---- Percent-encoding -------------------------------------------------------

// The standard's percent-encode sets; each also covers C0 controls and non-ASCII.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

inline bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return is_any(b, " \"<>`");
    case EncodeSet::kQuery:
      return is_any(b, " \"#<>");
    case EncodeSet::kSpecialQuery:
      return is_any(b, " \"#<>'");
    case EncodeSet::kPath:
      return is_any(b, " \"#<>?`{}");
    case EncodeSet::kUserinfo:
      return is_any(b, " \"#<>?`{}/:;=@[\\]^|");
  }
  return true;
}

// Input is valid UTF-8, so encoding byte by byte is UTF-8 percent-encoding.
inline void percent_encode(std::string& out, int c, EncodeSet set) {
  const auto b = static_cast<unsigned char>(c);
  if (!in_encode_set(b, set)) {
    out += static_cast<char>(b);
    return;
  }
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Strips leading and trailing C0 controls and spaces, then every tab and newline.
// Bad UTF-8 becomes U+FFFD, so every later step may treat non-ASCII bytes as
// whole code points.
inline std::string clean_input(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
  }
  return sanitize_utf8(out);
}

}  // namespace tevani::base::url_text
