/*
 * Edits text in place and escapes it for display. escaped walks the text one UTF-8 unit at a time
 * and handles invalid bytes, the backslash and common line controls itself; other characters go to
 * the callback. printable supplies a callback that escapes the remaining control and invisible
 * characters, and both write through append_escape.
 */
#include "base/text.hpp"

#include <cstdio>
#include <cstring>

#include "base/utf8.hpp"

namespace tevani::base {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` matches at every position, so the loop would never end.
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void wipe_text(std::string& text) {
  // Within the buffer: growing to the capacity never reallocates.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

namespace {

// Characters that change how the rest of a line looks without being seen.
bool is_invisible_format(char32_t c) {
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

}  // namespace

void append_escape(std::string& out, const char* format, unsigned value) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

std::string escaped(std::string_view text, const CharacterEscape& escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8(text, at);
    const char32_t c = unit.code_point;
    if (!unit.valid) {
      append_escape(out, "\\x%02x", static_cast<unsigned char>(text[at]));
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!escape(out, c)) {
      out.append(text.substr(at, unit.length));
    }
    at += unit.length;
  }
  return out;
}

std::string printable(std::string_view text) {
  return escaped(text, [](std::string& out, char32_t c) {
    if (c < 0x20 || c == 0x7F) {
      append_escape(out, "\\x%02x", static_cast<unsigned>(c));
      return true;
    }
    if ((c >= 0x80 && c <= 0x9F) || is_invisible_format(c)) {
      append_escape(out, "\\u{%x}", static_cast<unsigned>(c));
      return true;
    }
    return false;
  });
}

}  // namespace tevani::base
