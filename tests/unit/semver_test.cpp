/*
 * Checks how version texts are parsed, printed and ordered. Ordering here is total: build metadata
 * takes part in it, so two versions that differ only after the plus sign still compare as lower
 * and higher.
 */
#include "base/semver.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

// The base:: prefix is needed to reach the library's function, since a plain call would find this
// helper itself. The tests below call it unqualified and so get the optional, with the error
// message already checked.
std::optional<Version> parse_version(std::string_view text) {
  auto version = base::parse_version(text);
  if (!version) {
    EXPECT_FALSE(version.error().message.empty()) << text;
    return std::nullopt;
  }
  return *version;
}

// Numeric identifiers compare as numbers, so 2 comes before 10, and they rank below alphanumeric
// ones. A pre-release ranks below its release, and build metadata above it. The last row has the
// largest unsigned 64-bit value as its major number.
TEST(VersionPrecedenceTest, AscendingChainIsStrictlyOrdered) {
  // Each version is lower than every later one.
  const std::vector<std::string> ascending = {
      "0.9.99",
      "1.0.0-0",
      "1.0.0-1",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+build",
      "1.0.0+build.2",
      "1.0.0+build.10",
      "1.0.0+build.alpha",
      "1.0.1",
      "1.1.0",
      "1.47.0",
      "1.47.0+b.7",
      "1.48.0-beta.1",
      "1.48.0",
      "2.0.0",
      "10.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]);
    ASSERT_TRUE(a) << ascending[i];
    EXPECT_EQ(a->to_string(), ascending[i]);
    // Comparing each version with all later ones, 325 pairs in all, also catches an order that
    // holds between neighbours but is not transitive.
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      auto b = parse_version(ascending[j]);
      ASSERT_TRUE(b) << ascending[j];
      EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(*b, *a) << ascending[j] << " > " << ascending[i];
    }
  }
}

// 7 and 007 are equal as numbers, so the leading zeros have to break the tie.
TEST(VersionPrecedenceTest, BuildMetadataWithLeadingZerosIsStillDistinct) {
  EXPECT_LT(*parse_version("1.0.0+7"), *parse_version("1.0.0+007"));
  EXPECT_EQ(*parse_version("1.0.0+7"), *parse_version("1.0.0+7"));
}

// 18446744073709551616 is one more than 64 bits can hold and must be refused, not wrapped to 0.
TEST(VersionParseTest, RefusesWhatTheGrammarDoesNotAllow) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3-a_b",
                           "1.2.3+a+b",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.-2.3",
                           "18446744073709551616.0.0",
                           "1.2.3-\xC3\xA9"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
  // Leading zeros are allowed in build metadata and in alphanumeric pre-release identifiers.
  for (const char* text : {"1.2.3+001", "1.2.3-0a", "1.2.3-x-y--z+-.0"})
    EXPECT_TRUE(parse_version(text)) << text;
}

}  // namespace
}  // namespace tevani::base
