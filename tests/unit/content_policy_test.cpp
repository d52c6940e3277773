#include "window/content_policy.hpp"

#include <gtest/gtest.h>

namespace tevani::window {
namespace {

const ContentPolicy policy{{"thequill.app", "www.thequill.app"}, "stripe.com"};

constexpr Route view = Route::view;
constexpr Route desktop = Route::desktop;
constexpr Route refused = Route::refused;

struct Case {
  const char* url;
  bool app;
  Route navigation;  // of the page or of a frame
  Route new_window;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.url; }

class ContentPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ContentPolicyTest, DecidesBySchemeAndNormalisedHostOnly) {
  auto url = base::Url::parse(GetParam().url);
  ASSERT_TRUE(url) << GetParam().url;
  EXPECT_EQ(policy.is_app_url(*url), GetParam().app);
  EXPECT_EQ(policy.navigation_route(*url), GetParam().navigation);
  EXPECT_EQ(policy.new_window_route(*url), GetParam().new_window);
  // The engine's text reaches the same decisions, with the URL parsed.
  const auto judged = policy.judge_navigation(GetParam().url);
  ASSERT_TRUE(judged.url);
  EXPECT_EQ(judged.url->href(), url->href());
  EXPECT_EQ(judged.route, GetParam().navigation);
  EXPECT_EQ(policy.judge_new_window(GetParam().url).route, GetParam().new_window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentPolicyTest,
    ::testing::Values(
        // Application hosts, any port, path, query or credentials, http or https;
        // a new window for one is shown in the main window.
        Case{"https://thequill.app/", true, view, view},
        Case{"http://thequill.app:8080/notes/1?x#y", true, view, view},
        Case{"https://www.thequill.app/settings", true, view, view},
        Case{"https://user:pw@thequill.app/", true, view, view},
        Case{"HTTPS://TheQuill.APP/Notes", true, view, view},
        Case{"https://thequill.app./", false, desktop, desktop},  // a different host text
        // Subdomains and look-alikes leave.
        Case{"https://api.thequill.app/", false, desktop, desktop},
        Case{"https://thequill.app.evil.com/", false, desktop, desktop},
        Case{"https://evil.com/?thequill.app", false, desktop, desktop},
        Case{"https://thequill.app@evil.com/", false, desktop, desktop},
        Case{"https://evilthequill.app/", false, desktop, desktop},
        Case{"wss://thequill.app/", false, refused, refused},  // not http(s): never an app URL
        // The payment domain and its subdomains at any depth stay; a new
        // window for them goes to the browser like any other site.
        Case{"https://stripe.com/", false, view, desktop},
        Case{"https://checkout.stripe.com/pay", false, view, desktop},
        Case{"https://a.b.c.stripe.com:444/", false, view, desktop},
        Case{"https://notstripe.com/", false, desktop, desktop},
        Case{"https://stripe.com.evil.com/", false, desktop, desktop},
        Case{"http://STRIPE.com/", false, view, desktop},
        // Mail and telephone leave.
        Case{"mailto:someone@thequill.app", false, desktop, desktop},
        Case{"MAILTO:someone@thequill.app", false, desktop, desktop},
        Case{"tel:+15551234567", false, desktop, desktop},
        // What a page holds or made itself loads in place, never in a new window.
        Case{"about:blank", false, view, refused}, Case{"about:srcdoc", false, view, refused},
        Case{"about:blank#top", false, view, refused}, Case{"about:blank?x", false, view, refused},
        Case{"data:text/html,<p>x</p>", false, view, refused},
        Case{"blob:https://thequill.app/1b2c", false, view, refused},
        // Other engine pages, local files, script URLs and every scheme some
        // program may claim: neither loaded nor started.
        Case{"about:config", false, refused, refused},
        Case{"about:blank/x", false, refused, refused},
        Case{"about:%62lank", false, refused, refused},
        Case{"file:///home/ann/notes.txt", false, refused, refused},
        Case{"file:///usr/bin/", false, refused, refused},
        Case{"FILE:///etc/passwd", false, refused, refused},
        Case{"file://host/share/x", false, refused, refused},
        Case{"javascript:alert(1)", false, refused, refused},
        Case{"JavaScript:alert(1)", false, refused, refused},
        Case{"ipc://localhost/plugin", false, refused, refused},
        Case{"smb://host/share", false, refused, refused},
        Case{"ssh://host", false, refused, refused},
        Case{"vscode://file/x", false, refused, refused},
        Case{"steam://run/1", false, refused, refused},
        Case{"x-unknown:whatever", false, refused, refused},
        Case{"httpx://thequill.app/", false, refused, refused},
        Case{"view-source:https://thequill.app/", false, refused, refused},
        // Other web hosts leave.
        Case{"https://example.org/", false, desktop, desktop},
        Case{"http://127.0.0.2/", false, desktop, desktop},
        Case{"https://xn--bcher-kva.example/", false, desktop, desktop}));

// The engine's text sometimes does not parse here (the engine and this parser
// disagree at the edges): such a navigation never loads, and such a new
// window is refused with nothing to open.
TEST(ContentPolicyTest, WhatDoesNotParseIsRefused) {
  for (const char* text : {"", "no scheme at all", "/relative/path", "http://exa mple.com/",
                           "http://[::1/", "http://xn--a/", "https://thequill.app:99999/"}) {
    ASSERT_FALSE(base::Url::parse(text)) << text;
    const auto navigation = policy.judge_navigation(text);
    EXPECT_FALSE(navigation.url) << text;
    EXPECT_EQ(navigation.route, refused) << text;
    const auto new_window = policy.judge_new_window(text);
    EXPECT_FALSE(new_window.url) << text;
    EXPECT_EQ(new_window.route, refused) << text;
  }
}

}  // namespace
}  // namespace tevani::window
