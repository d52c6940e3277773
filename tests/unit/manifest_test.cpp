/*
 * Checks how a release manifest is read and how a package is chosen from it. The table feeds JSON
 * text through read_manifest and compares one string, either the version or the error. A separate
 * test passes parsed manifests on to choose_package with the candidate keys of different package
 * kinds. No network is used, as the URLs are only parsed and compared.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include "update/feed.hpp"

namespace tevani::update {
namespace {

// One string serves both outcomes, so a successful case proves the version and that reading
// succeeded, but says nothing about the URL or signature that were read.
struct Case {
  const char* name;
  std::string manifest;
  std::string expected;  // the version read, or the error
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures. Without
// it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {"SinglePackage",
     R"({"version":"1.48.0","url":"https://r.example/t.AppImage","signature":"s"})", "1.48.0"},
    {"LeadingVsRemoved", R"({"version":"vv1.48.0","url":"https://r.example/t","signature":"s"})",
     "1.48.0"},
    {"NameInPlaceOfVersion",
     R"({"name":"v1.48.0-rc.1","url":"https://r.example/t","signature":"s"})", "1.48.0-rc.1"},
    {"PerPlatform",
     R"({"version":"1.48.0","platforms":{"linux-x86_64":{"url":"https://r.example/a","signature":"s"}}})",
     "1.48.0"},
    {"PlatformsWinOverTopLevel",
     R"({"version":"1.48.0","url":"nonsense","platforms":{"linux-x86_64":{"url":"https://r.example/a","signature":"s"}}})",
     "1.48.0"},
    {"NotesAndDate",
     R"({"version":"1.48.0","notes":"n","pub_date":"2026-12-01T10:00:00Z","url":"https://r.example/t","signature":"s"})",
     "1.48.0"},
    {"NullOptionals",
     R"({"version":"1.48.0","notes":null,"pub_date":null,"url":"https://r.example/t","signature":"s"})",
     "1.48.0"},
    {"UnknownKeysIgnored",
     R"({"version":"1.48.0","x":[1],"url":"https://r.example/t","signature":"s"})", "1.48.0"},
    {"BadDate",
     R"({"version":"1.48.0","pub_date":"2026-13-01T10:00:00Z","url":"https://r.example/t","signature":"s"})",
     "invalid value for `pub_date`: input is out of range"},
    {"DateWithoutZone",
     R"({"version":"1.48.0","pub_date":"2026-12-01T10:00:00","url":"https://r.example/t","signature":"s"})",
     "invalid value for `pub_date`: premature end of input"},
    {"NoUrl", R"({"version":"1.48.0","signature":"s"})",
     "the `url` field was not set on the updater response"},
    {"NoSignature", R"({"version":"1.48.0","url":"https://r.example/t"})",
     "the `signature` field was not set on the updater response"},
    {"NoVersion", R"({"url":"https://r.example/t","signature":"s"})", "missing field `version`"},
    {"VersionNotText", R"({"version":148,"url":"https://r.example/t","signature":"s"})",
     "invalid type: a number, expected a string for `version`"},
    {"VersionAndName",
     R"({"version":"1.48.0","name":"1.48.0","url":"https://r.example/t","signature":"s"})",
     "duplicate field `version`"},
    {"NotSemver", R"({"version":"1.48","url":"https://r.example/t","signature":"s"})",
     "unexpected end of input while parsing patch version number"},
    {"RelativeUrl", R"({"version":"1.48.0","url":"/t.AppImage","signature":"s"})",
     "invalid value for `url`: not an absolute URL"},
    {"EntryWithoutSignature",
     R"({"version":"1.48.0","platforms":{"linux-x86_64":{"url":"https://r.example/a"}}})",
     "missing field `signature`"},
    {"PlatformsNotAnObject", R"({"version":"1.48.0","platforms":[]})",
     "invalid type: an array, expected a map for `platforms`"},
    {"TopLevelArray", R"([])", "invalid type: an array, expected a release manifest"},
};

class ManifestTest : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestTest, ReadsOrGivesTheReason) {
  // The parse throws on malformed JSON before read_manifest is reached, so each case must be
  // well-formed and wrong only in its content.
  auto manifest = read_manifest(nlohmann::json::parse(GetParam().manifest));
  EXPECT_EQ(manifest ? manifest->version.to_string() : manifest.error().message,
            GetParam().expected);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Manifests, ManifestTest, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ChoosePackageTest, FirstCandidateThatTheManifestHas) {
  auto per_platform = read_manifest(nlohmann::json::parse(
      R"({"version":"1.48.0","platforms":{"linux-x86_64":{"url":"https://r.example/plain","signature":"a"},
          "linux-x86_64-deb":{"url":"https://r.example/deb","signature":"b"}}})"));
  ASSERT_TRUE(per_platform) << per_platform.error().message;
  // Both entries would suit a deb build, so this depends on the candidate order: the key ending in
  // -deb has to come before the plain platform key.
  EXPECT_EQ(choose_package(*per_platform, candidate_keys(PackageKind::deb))->url,
            "https://r.example/deb");
  // The manifest has no entry specific to AppImage, so the choice falls back to the plain platform
  // key.
  EXPECT_EQ(choose_package(*per_platform, candidate_keys(PackageKind::appimage))->url,
            "https://r.example/plain");
  // A manifest with platforms but without the wanted key yields nothing, rather than some other
  // platform's package.
  EXPECT_FALSE(choose_package(*per_platform, {"linux-aarch64"}));
  auto single = read_manifest(nlohmann::json::parse(
      R"({"version":"1.48.0","url":"https://r.example/one","signature":"c"})"));
  ASSERT_TRUE(single) << single.error().message;
  // A manifest with one top-level package has no platform keys to match, and that package is
  // returned even for an rpm build.
  EXPECT_EQ(choose_package(*single, candidate_keys(PackageKind::rpm))->signature, "c");
}

}  // namespace
}  // namespace tevani::update
