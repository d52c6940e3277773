/*
 * Pins down how the update feed's address is built and which platform keys are looked up in its
 * answer. The first test expands placeholders in a URL template with the version and package kind.
 * The second passes the ordered key list on to the function that words the error for when none of
 * the keys is found.
 */
#include "update/feed.hpp"

#include <gtest/gtest.h>

namespace tevani::update {
namespace {

// Only for literals known to parse, since the result is unwrapped unchecked.
base::Version version_of(std::string_view text) { return base::parse_version(text).value(); }

TEST(FeedUrlTest, PlaceholdersExpandWithTheEncodedVersion) {
  const auto version = version_of("1.47.0+build.7");
  struct Case {
    // Placeholders count in plain and in percent-encoded braces, and may repeat; one missing a
    // closing brace stays as written.
    const char* url;
    PackageKind kind;
    const char* expanded;
  } cases[] = {
      {"https://r.example/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}",
       PackageKind::appimage, "https://r.example/linux/x86_64/1.47.0%2Bbuild.7?k=appimage"},
      {"https://r.example/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
       "%7B%7Bbundle_type%7D%7D",
       PackageKind::unknown, "https://r.example/linux-x86_64/1.47.0%2Bbuild.7/unknown"},
      {"https://r.example/{{bundle_type}}{{bundle_type}}", PackageKind::deb,
       "https://r.example/debdeb"},
      {"https://r.example/latest.json", PackageKind::rpm, "https://r.example/latest.json"},
      {"https://r.example/{{current_version}", PackageKind::rpm,
       "https://r.example/{{current_version}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_feed_url(c.url, version, c.kind), c.expanded) << c.url;
  // Only the plus sign needed encoding above, as %2B; hyphens and dots pass through.
  EXPECT_EQ(encode_version(version_of("1.48.0-rc.1")), "1.48.0-rc.1");
}

TEST(CandidateKeysTest, KindFirstThenThePlainKeyAndTheMessageListsThem) {
  EXPECT_EQ(candidate_keys(PackageKind::appimage),
            (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
  EXPECT_EQ(candidate_keys(PackageKind::deb),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  // Without a known kind there is no specific key to try first, so only the plain one remains.
  EXPECT_EQ(candidate_keys(PackageKind::unknown), (std::vector<std::string>{"linux-x86_64"}));
  EXPECT_EQ(missing_platforms_message(candidate_keys(PackageKind::appimage)),
            "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were "
            "found in the "
            "response `platforms` object");
  EXPECT_EQ(missing_platforms_message(candidate_keys(PackageKind::unknown)),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

}  // namespace
}  // namespace tevani::update
