#include "base/label_glob.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace tevani::base {

namespace {

constexpr char32_t kInvalidByte = 0x110000;  // plus the byte: never equal to a real code point

// A glob character: the code point, or for a byte that does not start a
// well-formed sequence, kInvalidByte + byte.
char32_t glob_char(const Utf8Unit& unit) {
  return unit.valid ? unit.code_point : kInvalidByte + unit.code_point;
}

struct GlobItem {
  enum class Kind { kLiteral, kOne, kRun, kSet } kind;
  char32_t code_point = 0;                            // kLiteral
  bool negated = false;                               // kSet
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet, inclusive
};

bool item_takes(const GlobItem& item, char32_t c) {
  switch (item.kind) {
    case GlobItem::Kind::kLiteral:
      return item.code_point == c;
    case GlobItem::Kind::kOne:
      return true;
    case GlobItem::Kind::kRun:
      return false;
    case GlobItem::Kind::kSet: {
      bool in = false;
      for (const auto& [low, high] : item.ranges) in = in || (c >= low && c <= high);
      return in != item.negated;
    }
  }
  return false;
}

std::optional<std::vector<GlobItem>> compile_glob(std::string_view pattern) {
  std::vector<GlobItem> items;
  std::size_t i = 0;
  // The next code point, a backslash making it literal; nullopt at the end
  // or after a trailing backslash. `escaped` tells whether it was.
  const auto next_code_point = [&](bool& escaped) -> std::optional<char32_t> {
    escaped = i < pattern.size() && pattern[i] == '\\';
    if (escaped) ++i;
    if (i >= pattern.size()) return std::nullopt;
    const auto d = decode_utf8(pattern, i);
    i += d.length;
    return glob_char(d);
  };
  while (i < pattern.size()) {
    bool escaped = false;
    const auto c = next_code_point(escaped);
    if (!c) return std::nullopt;
    if (escaped || (*c != '*' && *c != '?' && *c != '[')) {
      items.push_back({GlobItem::Kind::kLiteral, *c, false, {}});
    } else if (*c == '*') {
      if (items.empty() || items.back().kind != GlobItem::Kind::kRun)
        items.push_back({GlobItem::Kind::kRun, 0, false, {}});
    } else if (*c == '?') {
      items.push_back({GlobItem::Kind::kOne, 0, false, {}});
    } else {
      GlobItem set{GlobItem::Kind::kSet, 0, false, {}};
      if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) set.negated = true, ++i;
      bool first = true;
      for (;;) {
        auto low = next_code_point(escaped);
        if (!low) return std::nullopt;  // unclosed
        if (*low == ']' && !escaped && !first) break;
        first = false;
        char32_t high = *low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
          ++i;
          const auto end = next_code_point(escaped);
          if (!end || *end < *low) return std::nullopt;
          high = *end;
        }
        set.ranges.emplace_back(*low, high);
      }
      items.push_back(std::move(set));
    }
  }
  return items;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  const auto items = compile_glob(pattern);
  if (!items) return false;
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    chars.push_back(glob_char(d));
    i += d.length;
  }
  // Greedy with one resume point: on a mismatch, the latest "*" takes one
  // more character. Earlier stars never need to, which keeps this linear-ish.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star = kNone, star_t = 0;
  while (t < chars.size()) {
    if (p < items->size() && (*items)[p].kind == GlobItem::Kind::kRun) {
      star = p++;
      star_t = t;
    } else if (p < items->size() && item_takes((*items)[p], chars[t])) {
      ++p, ++t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < items->size() && (*items)[p].kind == GlobItem::Kind::kRun) ++p;
  return p == items->size();
}

}  // namespace tevani::base
