#include "base/text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  struct Case {
    std::string_view text;
    std::string_view from;
    std::string_view to;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a @X@ b @X@", "@X@", "1", "a 1 b 1"},
      {"@X@@X@", "@X@", "", ""},
      {"none here", "@X@", "1", "none here"},
      // A value holding the placeholder is left as it is, not expanded again.
      {"<@X@>", "@X@", "@X@@X@", "<@X@@X@>"},
      {"<@X@>", "@X@", "x@X@", "<x@X@>"},
      // Overlapping matches are taken from the left.
      {"aaa", "aa", "b", "ba"},
      // An empty pattern matches nowhere rather than everywhere.
      {"abc", "", "-", "abc"},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    replace_all(text, c.from, c.to);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.from << " -> " << c.to;
  }
}

TEST(Printable, EscapesWhatCouldForgeOrHideALine) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"plugin:app|version", "plugin:app|version"},
      {"https://xn--n3h.example/caf\xc3\xa9", "https://xn--n3h.example/caf\xc3\xa9"},
      // A forged second line, and a terminal escape that would recolour it.
      {"a\n[bridge] ok", "a\\n[bridge] ok"},
      {"\x1b[2Jx\r\t", "\\x1b[2Jx\\r\\t"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      // C1 controls (a single-byte terminal introducer in UTF-8 form) and
      // the marks that reorder or hide text.
      {"\xc2\x9b"
       "31m",
       "\\u{9b}31m"},
      {"a\xe2\x80\xaetxt.exe", "a\\u{202e}txt.exe"},
      {"\xe2\x81\xa6x\xe2\x80\xa8y\xef\xbb\xbf", "\\u{2066}x\\u{2028}y\\u{feff}"},
      // Bytes that are not UTF-8, and the escape character itself.
      {"\xff\xc3", "\\xff\\xc3"},
      {"C:\\x41", "C:\\\\x41"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tevani::base
