#include "window/content_policy.hpp"

#include <gtest/gtest.h>

namespace tevani::window {
namespace {

const ContentPolicy policy{{"thequill.app", "www.thequill.app"}, "stripe.com"};

struct Case {
  const char* url;
  bool app;
  bool stays;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.url; }

class ContentPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ContentPolicyTest, DecidesByNormalisedHostOnly) {
  auto url = platform::Url::parse(GetParam().url);
  ASSERT_TRUE(url) << GetParam().url;
  EXPECT_EQ(policy.is_app_url(*url), GetParam().app);
  EXPECT_EQ(policy.stays_in_webview(*url), GetParam().stays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentPolicyTest,
    ::testing::Values(
        // Application hosts, any port, path, query or credentials, http or https.
        Case{"https://thequill.app/", true, true},
        Case{"http://thequill.app:8080/notes/1?x#y", true, true},
        Case{"https://www.thequill.app/settings", true, true},
        Case{"https://user:pw@thequill.app/", true, true},
        Case{"HTTPS://TheQuill.APP/Notes", true, true},
        Case{"https://thequill.app./", false, false},  // a different host text
        // Subdomains and look-alikes leave.
        Case{"https://api.thequill.app/", false, false},
        Case{"https://thequill.app.evil.com/", false, false},
        Case{"https://evil.com/?thequill.app", false, false},
        Case{"https://thequill.app@evil.com/", false, false},
        Case{"https://evilthequill.app/", false, false},
        Case{"wss://thequill.app/", false, true},  // not http(s): stays, never an app URL
        // The payment domain and its subdomains at any depth stay.
        Case{"https://stripe.com/", false, true},
        Case{"https://checkout.stripe.com/pay", false, true},
        Case{"https://a.b.c.stripe.com:444/", false, true},
        Case{"https://notstripe.com/", false, false},
        Case{"https://stripe.com.evil.com/", false, false},
        Case{"http://STRIPE.com/", false, true},
        // Mail and telephone leave; every other scheme stays.
        Case{"mailto:someone@thequill.app", false, false},
        Case{"tel:+15551234567", false, false},
        Case{"about:blank", false, true},
        Case{"data:text/html,<p>x</p>", false, true},
        Case{"blob:https://thequill.app/1b2c", false, true},
        Case{"file:///home/ann/notes.txt", false, true},
        Case{"ipc://localhost/plugin", false, true},
        Case{"x-unknown:whatever", false, true},
        // Other web hosts leave.
        Case{"https://example.org/", false, false},
        Case{"http://127.0.0.2/", false, false},
        Case{"https://xn--bcher-kva.example/", false, false}));

}  // namespace
}  // namespace tevani::window
