#include "base/utf8.hpp"

namespace tevani::base {
namespace {

struct Scan {
  char32_t code_point;  // meaningful only when complete
  std::size_t length;   // the longest well-formed prefix, lead byte included (at least 1)
  bool complete;
};

// One scanner for both uses: decoding wants whole sequences only, while
// replacement needs to know how much of a broken sequence to swallow.
Scan scan(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t needed = 0;
  char32_t cp = 0;
  // The allowed range of the first continuation byte; narrowing it here is
  // what rules out overlong forms, surrogates and code points past U+10FFFF.
  unsigned lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2, cp = lead & 0x0Fu;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3, cp = lead & 0x07u;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {lead, 1, false};
  }
  for (std::size_t k = 1; k <= needed; ++k, lower = 0x80, upper = 0xBF) {
    if (at + k >= text.size()) return {lead, k, false};
    const auto b = static_cast<unsigned char>(text[at + k]);
    if (b < lower || b > upper) return {lead, k, false};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, needed + 1, true};
}

}  // namespace

Utf8Unit decode_utf8(std::string_view text, std::size_t at) {
  const Scan s = scan(text, at);
  if (!s.complete) return {static_cast<unsigned char>(text[at]), 1, false};
  return {s.code_point, s.length, true};
}

std::string sanitize_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Scan s = scan(text, i);
    if (s.complete) {
      out.append(text.substr(i, s.length));
    } else {
      out += kReplacement;
    }
    i += s.length;
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Scan s = scan(text, i);
    if (!s.complete) return false;
    i += s.length;
  }
  return true;
}

}  // namespace tevani::base
