/*
 * Runs check_for_update against prepared feed answers instead of a network. Each case lists one
 * answer per feed URL; the fetch callback hands them out in order and records the URLs asked, so a
 * test sees both the outcome and how far the search went. Smaller tests cover the endpoint rules
 * and the download status text.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

namespace tevani::update {
namespace {

base::Version version_of(std::string_view text) { return base::parse_version(text).value(); }

// Builds a manifest with a single platform entry; another key gives a release that has no package
// for this machine.
std::string manifest(const std::string& version, const std::string& key = "linux-x86_64") {
  return R"({"version":")" + version + R"(","platforms":{")" + key +
         R"(":{"url":"https://r.example/t.AppImage","signature":"c2ln"}}})";
}

// The four values are the transport error, the HTTP status, the body, and the reason the body
// could not be read.
FeedResponse ok(std::string body) { return {std::nullopt, 200, std::move(body), {}}; }
FeedResponse status(int code) { return {std::nullopt, code, std::string(), {}}; }
// No answer arrived, so the status is 0 and the body is absent, which is not the same as the empty
// body in status().
FeedResponse unreachable(std::string why) { return {std::move(why), 0, std::nullopt, {}}; }

struct Case {
  const char* name;
  std::vector<FeedResponse> responses;  // one per feed URL, in order
  std::string expected;                 // "none", the offered version, or the error
  std::size_t requests;                 // how many feeds were asked
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The running version is 1.47.0. A 204, a body that is not JSON and an unreadable body end the
// search; other failed statuses, transport failures and faulty manifests move on to the next feed.
// A remembered failure is reported only if no later feed gives a usable manifest. The 1.40.0 case
// shows that a missing package is an error even when the release is not newer.
const Case cases[] = {
    {"Newer", {ok(manifest("1.48.0"))}, "1.48.0", 1},
    {"NewerWithV", {ok(manifest("v1.48.0"))}, "1.48.0", 1},
    {"Equal", {ok(manifest("1.47.0"))}, "none", 1},
    {"Older", {ok(manifest("1.46.9"))}, "none", 1},
    {"PreReleaseOfCurrent", {ok(manifest("1.47.0-rc.1"))}, "none", 1},
    {"BuildMetadataBreaksTheTie", {ok(manifest("1.47.0+hotfix"))}, "1.47.0+hotfix", 1},
    {"NoPackageForThisMachine",
     {ok(manifest("1.48.0", "windows-x86_64"))},
     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in "
     "the response "
     "`platforms` object",
     1},
    {"NoPackageEvenWhenNotNewer",
     {ok(manifest("1.40.0", "darwin-aarch64"))},
     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in "
     "the response "
     "`platforms` object",
     1},
    {"NoContentEndsAtOnce", {status(204), ok(manifest("1.48.0"))}, "none", 1},
    {"NotFoundTriesTheNext", {status(404), ok(manifest("1.48.0"))}, "1.48.0", 2},
    {"AllNotFound",
     {status(404), status(500)},
     "Could not fetch a valid release JSON from the remote",
     2},
    {"TransportFailureRemembered",
     {unreachable("Could not connect: Connection refused"), status(404)},
     "Could not connect: Connection refused",
     2},
    {"LaterManifestForgetsEarlierFailure",
     {unreachable("refused"), ok(manifest("1.48.0"))},
     "1.48.0",
     2},
    {"BadManifestTriesTheNext", {ok(R"({"version":"x"})"), ok(manifest("1.48.0"))}, "1.48.0", 2},
    {"BadManifestRemembered",
     {ok(R"({"url":"https://r.example/t","signature":"s"})")},
     "missing field `version`",
     1},
    {"NotJsonEndsAtOnce",
     {ok("<html>"), ok(manifest("1.48.0"))},
     "error decoding response body: not JSON",
     1},
    {"UnreadableBodyEndsAtOnce",
     {{std::nullopt, 200, std::nullopt, "connection reset"}, ok(manifest("1.48.0"))},
     "connection reset",
     1},
};

class UpdateCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(UpdateCheckTest, FeedsInOrderAndOnlyANewerRelease) {
  UpdateSettings settings;
  // One URL is made per prepared answer, each with its own host so the order can be checked. The
  // placeholders are filled in before the request: the first becomes /linux/1.47.0.
  for (std::size_t i = 0; i < GetParam().responses.size(); ++i)
    settings.feed_urls.push_back("https://r" + std::to_string(i) +
                                 ".example/{{target}}/{{current_version}}");
  settings.public_key = "key";
  settings.current_version = version_of("1.47.0");
  settings.package_kind = PackageKind::appimage;
  settings.program_path = "/opt/Tevani.AppImage";
  std::vector<std::string> asked;
  auto result = check_for_update(settings, [&](const std::string& url, const auto& headers) {
    EXPECT_EQ(headers.at("Accept"), "application/json");
    asked.push_back(url);
    // The URL was just recorded, so the first call reads index 0. The index stays in range as long
    // as each feed is asked at most once.
    return GetParam().responses[asked.size() - 1];
  });
  // Three outcomes become one string: an error gives its message, an offered update its version,
  // and an empty optional "none".
  const std::string got = !result ? result.error().message : *result ? (*result)->version : "none";
  EXPECT_EQ(got, GetParam().expected);
  // The count tells a search that stopped from one that went on, as in the 204 case, where a
  // second, newer manifest must stay unasked.
  EXPECT_EQ(asked.size(), GetParam().requests);
  if (!asked.empty()) {
    EXPECT_EQ(asked.front(), "https://r0.example/linux/1.47.0");
  }
  if (result && *result) {
    EXPECT_EQ((*result)->current_version, "1.47.0");
    EXPECT_EQ((*result)->download_url, "https://r.example/t.AppImage");
    EXPECT_EQ((*result)->signature, "c2ln");
    EXPECT_EQ((*result)->public_key, "key");
    EXPECT_EQ((*result)->program_path, "/opt/Tevani.AppImage");
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, UpdateCheckTest, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UpdateEndpointsTest, OnlyHttpsAndAtLeastOne) {
  EXPECT_TRUE(check_endpoints({"https://releases.thequill.app/desktop/releases/latest.json"}));
  // The faulty URL comes second, after a good one, so a check of the first entry alone would not
  // pass. Text that is no URL gets the same message as a wrong scheme.
  for (const char* url :
       {"http://releases.thequill.app/latest.json", "file:///tmp/latest.json", "not a url"})
    EXPECT_EQ(check_endpoints({"https://a.example/x", url}).error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
  // The settings hold no feed URLs, and that is the error reported, whatever the callback would
  // return.
  UpdateSettings none;
  auto result =
      check_for_update(none, [](const std::string&, const auto&) { return FeedResponse{}; });
  EXPECT_EQ(result.error().message, "Updater does not have any endpoints set.");
}

TEST(DownloadStatusTest, CodeAndReasonInBackquotes) {
  EXPECT_EQ(download_status_message(404, "Not Found"),
            "`Download request failed with status: 404 Not Found`");
  // A null reason, for a status without a known phrase, is replaced by a fixed text.
  EXPECT_EQ(download_status_message(599, nullptr),
            "`Download request failed with status: 599 <unknown status code>`");
}

}  // namespace
}  // namespace tevani::update
