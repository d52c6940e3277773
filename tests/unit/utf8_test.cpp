#include "base/utf8.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

// Renders bytes as hex so that traces of bad input stay readable.
std::string hex(std::string_view bytes) {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

TEST(Utf8, DecodesWellFormedSequences) {
  struct Case {
    std::string_view text;
    std::size_t at;
    char32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {std::string_view("\0", 1), 0, 0x0000, 1},
      {"A", 0, 'A', 1},
      {"\x7F", 0, 0x7F, 1},       // the last single byte
      {"\xC2\x80", 0, 0x80, 2},   // the first two-byte form
      {"\xDF\xBF", 0, 0x7FF, 2},  // the last one
      {"\xC3\xA9", 0, 0xE9, 2},
      {"\xE0\xA0\x80", 0, 0x800, 3},   // the first three-byte form
      {"\xED\x9F\xBF", 0, 0xD7FF, 3},  // just below the surrogates
      {"\xEE\x80\x80", 0, 0xE000, 3},  // just above them
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3},
      {"\xE2\x82\xAC", 0, 0x20AC, 3},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4},  // the first four-byte form
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},  // the last code point
      {"a\xC3\xA9z", 1, 0xE9, 2},            // in the middle of text
      {"\xC3\xA9z", 2, 'z', 1},
      {"\xE2\x82\xAC\xFF", 0, 0x20AC, 3},  // a bad byte after does not matter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.text));
    const Utf8Unit unit = decode_utf8(c.text, c.at);
    EXPECT_TRUE(unit.valid);
    EXPECT_EQ(unit.code_point, c.code_point);
    EXPECT_EQ(unit.length, c.length);
  }
}

TEST(Utf8, TakesAByteThatStartsNoWellFormedSequenceOnItsOwn) {
  const std::string_view cases[] = {
      "\x80",  // stray continuation bytes
      "\xBF\x80",
      "\xC0\x80",  // overlong two-byte forms
      "\xC1\xBF",
      "\xE0\x80\x80",  // overlong three-byte forms
      "\xE0\x9F\xBF",
      "\xF0\x80\x80\x80",  // overlong four-byte forms
      "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80",  // surrogates
      "\xED\xBF\xBF",
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",
      "\xF7\xBF\xBF\xBF",
      "\xF8\x88\x80\x80\x80",  // five- and six-byte forms
      "\xFC\x84\x80\x80\x80\x80",
      "\xFE",
      "\xFF",
      "\xC2",  // cut off by the end of the text
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC2\x41",  // cut off by a byte that does not continue
      "\xE2\x28\xA1",
      "\xE2\x82\x41",
      "\xF0\x9F\x98\x41",
      "\xC2\xC3\xA9",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(hex(text));
    const Utf8Unit unit = decode_utf8(text, 0);
    EXPECT_FALSE(unit.valid);
    EXPECT_EQ(unit.code_point, static_cast<unsigned char>(text[0]));
    EXPECT_EQ(unit.length, 1u);
  }
}

TEST(Utf8, TellsWellFormedText) {
  struct Case {
    std::string_view text;
    bool well_formed;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {std::string_view("a\0b", 3), true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"caf\xC3", false},  // cut off at the end
      {"\xE2\x82 ", false},
      {"\x80", false},  // stray continuation
      {"ok\xBF", false},
      {"\xC0\xAF", false},  // overlong '/'
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},              // a lone surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // a surrogate pair, as CESU-8 writes it
      {"\xF4\x90\x80\x80", false},          // U+110000
      {"\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(is_utf8(c.text), c.well_formed);
  }
}

TEST(Utf8, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  constexpr std::string_view kBad = "\xEF\xBF\xBD";
  const std::string two = std::string(kBad) + std::string(kBad);
  const std::string three = two + std::string(kBad);
  const std::string four = three + std::string(kBad);
  const std::string five = four + std::string(kBad);
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays
      {"\x80", kBad},                    // a stray continuation byte
      {"\x80\x80", two},                 // each one counts
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC2", kBad},  // cut off at the end: one for the whole start
      {"\xE2\x82", kBad},
      {"\xF0\x9F\x98", kBad},
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},  // cut off by a byte that then stands alone
      {"\xF0\x9F\x98"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xF0\x9F\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
      {"\xC0\x80", two},  // overlong: the lead starts nothing
      {"\xE0\x80\x80", three},
      {"\xF0\x80\x80\x80", four},
      {"\xED\xA0\x80", three},     // a surrogate
      {"\xF4\x90\x80\x80", four},  // past U+10FFFF
      {"\xF5\x80", two},
      {"\xF8\x88\x80\x80\x80", five},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.in));
    const std::string out = sanitize_utf8(c.in);
    EXPECT_EQ(hex(out), hex(c.out));
    EXPECT_TRUE(is_utf8(out));
  }
}

}  // namespace
}  // namespace tevani::base
