/*
 * Checks the built-in application configuration and the values derived from it. A table resolves
 * window addresses against a base URL, and further tests build the configuration and compare its
 * window, updater and package settings with fixed values. Those values are repeated here on
 * purpose, so a change to the configuration has to be made in both places. The last test looks at
 * a few pixels of the default icon.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <set>
#include <string>

#include "core/default_icon.hpp"

namespace tevani::core {
namespace {

using base::Url;
using platform::WindowUrl;

struct UrlCase {
  const char* base;
  // An app_path is joined to the base and keeps its path, so "capture" under "/app/" gives
  // "/app/capture"; an external address replaces the base altogether.
  WindowUrl url;
  const char* expected;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.base << " + " << c.url.value; }

class WindowUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(WindowUrlTest, Resolves) {
  const UrlCase& c = GetParam();
  auto base = Url::parse(c.base);
  ASSERT_TRUE(base);
  // Only the bare text "index.html" stands for the entry page and gives the base itself. With a
  // leading slash it is an ordinary path and stays in the result.
  auto resolved = platform::resolve_window_url(c.url, *base);
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->href(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowUrlTest,
    ::testing::Values(
        // The entry page is the origin's root itself, never root + "index.html".
        UrlCase{"https://thequill.app/",
                {WindowUrl::Kind::app_path, "index.html"},
                "https://thequill.app/"},
        UrlCase{"http://127.0.0.1:4000/",
                {WindowUrl::Kind::app_path, "index.html"},
                "http://127.0.0.1:4000/"},
        UrlCase{"https://thequill.app/",
                {WindowUrl::Kind::app_path, "capture"},
                "https://thequill.app/capture"},
        UrlCase{"https://thequill.app/",
                {WindowUrl::Kind::app_path, "/index.html"},
                "https://thequill.app/index.html"},
        UrlCase{"https://thequill.app/",
                {WindowUrl::Kind::app_path, "notes/today?x=1#top"},
                "https://thequill.app/notes/today?x=1#top"},
        UrlCase{"https://thequill.app/app/",
                {WindowUrl::Kind::app_path, "capture"},
                "https://thequill.app/app/capture"},
        UrlCase{"https://thequill.app/",
                {WindowUrl::Kind::external, "https://example.org/a"},
                "https://example.org/a"}));

TEST(WindowUrl, InvalidExternalUrlIsAnError) {
  auto base = Url::parse("https://thequill.app/");
  ASSERT_TRUE(base);
  EXPECT_FALSE(platform::resolve_window_url({WindowUrl::Kind::external, "not a url"}, *base));
}

TEST(AppConfig, DeclaresOnlyTheMainWindowAsTheShellExpects) {
  auto built = build_config();
  ASSERT_TRUE(built) << built.error().message;
  // The first star unwraps the result and the second follows the pointer inside, so the reference
  // is valid only while built is alive.
  const AppConfig& config = **built;
  EXPECT_EQ(config.product_name, "Tevani");
  EXPECT_EQ(config.version, "1.47.0");
  EXPECT_EQ(config.identifier, "app.thequill.desktop");
  // Looking up a window that is not declared gives a null pointer, not an error, so callers have
  // to check it.
  EXPECT_EQ(config.window("capture"), nullptr);
  const platform::WindowConfig* main = config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create);
  EXPECT_EQ(main->title, "Tevani");
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 1024);
  EXPECT_EQ(main->min_height, 600);
  EXPECT_TRUE(main->center);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(config.window_url(main->url)->href(), config.production_url.href());
}

TEST(AppConfig, CarriesTheUpdaterSettings) {
  auto config = build_config();
  ASSERT_TRUE(config);
  const UpdaterSettings& updater = (*config)->updater;
  EXPECT_EQ(updater.endpoints.size(), 1u);
  // Only the count and the key's length are pinned, so swapping the key for another of 152
  // characters passes here.
  EXPECT_EQ(updater.public_key.size(), 152u);
  // As shipped, the feed is asked every six hours.
  EXPECT_EQ(updater.check_interval, std::chrono::hours(6));
}

TEST(AppConfig, ReadsBackThePackageKindTheExecutableIsMarkedWith) {
  // Unpackaged, the build's default stands: one of the kinds the build accepts.
  const std::set<std::string> kinds{"appimage", "deb", "rpm", "unknown"};
  EXPECT_TRUE(kinds.contains(marked_package_kind())) << marked_package_kind();
}

TEST(DefaultIcon, Is32By32RgbaWithArtwork) {
  auto icon = default_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_NE(icon.pixels, nullptr);
  // 4096 bytes: corners transparent, the middle opaque, more than one colour.
  const auto pixel = [&](int x, int y) {
    // Pixels lie row by row with 4 bytes each, alpha last. For (16, 9) the offset is (9 * 32 + 16)
    // * 4 = 1216, and its alpha is at 1219.
    return icon.pixels + (static_cast<std::ptrdiff_t>(y) * 32 + x) * 4;
  };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(16, 16)[3], 255);
  // Compares the red bytes alone, so new artwork needs different red values at these two points.
  EXPECT_NE(pixel(16, 9)[0], pixel(4, 16)[0]);
}

}  // namespace
}  // namespace tevani::core
