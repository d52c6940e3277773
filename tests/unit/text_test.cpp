#include "platform/text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tevani::platform {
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

}  // namespace
}  // namespace tevani::platform
