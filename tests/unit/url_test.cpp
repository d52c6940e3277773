#include "base/url.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

using namespace std::string_view_literals;

std::optional<Url> parse_with(std::string_view input, const char* base) {
  if (!base) return Url::parse(input);
  const auto parsed_base = Url::parse(base);
  if (!parsed_base) {
    ADD_FAILURE() << "base does not parse: " << base;
    return std::nullopt;
  }
  return Url::parse(input, &*parsed_base);
}

std::string describe(const char* input, const char* base) {
  return std::string("input: ") + input + "  base: " + (base ? base : "(none)");
}

TEST(Url, SplitsIntoComponents) {
  struct Case {
    const char* input;
    const char* base;
    const char* scheme;
    const char* username;
    const char* password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    const char* pathname;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    bool special;
    bool opaque;
  };
  const Case cases[] = {
      {"HTTPS://User:Pa%ss@Example.COM:443/a/../b?x=1#frag", nullptr, "https", "User", "Pa%ss",
       "example.com", std::nullopt, "/b", "x=1", "frag", true, false},
      {"http://h:8080", nullptr, "http", "", "", "h", 8080, "/", std::nullopt, std::nullopt, true,
       false},
      {"wss://h:80/", nullptr, "wss", "", "", "h", 80, "/", std::nullopt, std::nullopt, true,
       false},
      {"ws://h:80/", nullptr, "ws", "", "", "h", std::nullopt, "/", std::nullopt, std::nullopt,
       true, false},
      {"http://[::1]:0/?#", nullptr, "http", "", "", "[::1]", 0, "/", "", "", true, false},
      {"mailto:Joe@Example.com?subject=hi", nullptr, "mailto", "", "", std::nullopt, std::nullopt,
       "Joe@Example.com", "subject=hi", std::nullopt, false, true},
      {"sc:", nullptr, "sc", "", "", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt,
       false, true},
      {"sc://H", nullptr, "sc", "", "", "H", std::nullopt, "", std::nullopt, std::nullopt, false,
       false},
      {"sc:/a/b", nullptr, "sc", "", "", std::nullopt, std::nullopt, "/a/b", std::nullopt,
       std::nullopt, false, false},
      {"file:///C:/x", nullptr, "file", "", "", "", std::nullopt, "/C:/x", std::nullopt,
       std::nullopt, true, false},
      {"file://LocalHost/etc", nullptr, "file", "", "", "", std::nullopt, "/etc", std::nullopt,
       std::nullopt, true, false},
      {"file://server/share", nullptr, "file", "", "", "server", std::nullopt, "/share",
       std::nullopt, std::nullopt, true, false},
      // Userinfo: only the first ':' splits; later '@' are part of the userinfo.
      {"http://a:b:c@d@h/", nullptr, "http", "a", "b%3Ac%40d", "h", std::nullopt, "/", std::nullopt,
       std::nullopt, true, false},
      // Relative references inherit from the base up to the component they replace.
      {"?q", "http://u:p@h:81/a/b?x#y", "http", "u", "p", "h", 81, "/a/b", "q", std::nullopt, true,
       false},
      {"#f", "http://u:p@h:81/a/b?x#y", "http", "u", "p", "h", 81, "/a/b", "x", "f", true, false},
      {"c", "http://u:p@h:81/a/b?x#y", "http", "u", "p", "h", 81, "/a/c", std::nullopt,
       std::nullopt, true, false},
      {"//g/c", "http://u:p@h:81/a/b?x#y", "http", "", "", "g", std::nullopt, "/c", std::nullopt,
       std::nullopt, true, false},
      {"#f", "sc:opaque?q", "sc", "", "", std::nullopt, std::nullopt, "opaque", "q", "f", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.input, c.base));
    const auto url = parse_with(c.input, c.base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->is_special(), c.special);
    EXPECT_EQ(url->has_opaque_path(), c.opaque);
  }
}

// Whole serialisations, including the cases where Node 20 is not a usable
// reference because it departs from the standard.
TEST(Url, SerialisesHref) {
  struct Case {
    std::string_view input;
    const char* base;
    std::optional<std::string> href;  // nullopt: failure
  };
  const Case cases[] = {
      {"  \t http://h/a\tb\nc\r  ", nullptr, "http://h/abc"},
      {"http:\\\\h\\a\\b", nullptr, "http://h/a/b"},
      {"sc:\\\\h\\a", nullptr, "sc:\\\\h\\a"},
      {"http://h/a b\"<>`{}?c d\"<>'`{}#e f\"<>`{}", nullptr,
       "http://h/a%20b%22%3C%3E%60%7B%7D?c%20d%22%3C%3E%27`{}#e%20f%22%3C%3E%60{}"},
      {"sc://h/?'", nullptr, "sc://h/?'"},
      {"http://h/%2e/%2E%2e/x/.%2e/y", nullptr, "http://h/y"},
      {"http://h/a/..", nullptr, "http://h/"},
      {"web+x:/.//p", nullptr, "web+x:/.//p"},
      {"web+x:/a/..//p", nullptr, "web+x:/.//p"},
      {"../../../x", "http://h/a/b", "http://h/x"},
      {"file:///C|/a/../..", nullptr, "file:///C:/"},
      {"/x", "file:///D:/a/b", "file:///D:/x"},
      {"/C|/x", "file:///D:/a/b", "file:///C:/x"},
      {"file://C|/x", nullptr, "file:///C:/x"},
      {"file://h/C:/x", nullptr, "file://h/C:/x"},
      {"http://h:65535/", nullptr, "http://h:65535/"},
      {"http://h:65536/", nullptr, std::nullopt},
      {"http://h:80a/", nullptr, std::nullopt},
      {"http://u@/", nullptr, std::nullopt},
      {"http:///", nullptr, std::nullopt},
      {"x", nullptr, std::nullopt},
      {"x", "sc:opaque", std::nullopt},
      // Node 20 resolves these against the opaque base; the standard only
      // allows a bare fragment there.
      {"a#x", "sc:opaque", std::nullopt},
      {"/a#x", "sc:opaque", std::nullopt},
      // Node 20 drops the empty last segment a trailing ".." leaves in
      // non-special URLs ("sc://h").
      {"sc://h/..", nullptr, "sc://h/"},
      {"/%2e%2e?q", "sc:/a/b", "sc:/?q"},
      // Node 20 treats any first segment starting "D:" as a drive letter.
      {"file:///D:x/..", nullptr, "file:///"},
      // Bytes that are not UTF-8 become U+FFFD, one per maximal bad sequence.
      {"http://h/\xff", nullptr, "http://h/%EF%BF%BD"},
      {"http://h/\xc3", nullptr, "http://h/%EF%BF%BD"},
      {"http://h/\xe2\x82x", nullptr, "http://h/%EF%BF%BDx"},
      {"http://h/\xc0\xaf", nullptr, "http://h/%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xe0\x80\xaf", nullptr, "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xed\xa0\x80", nullptr, "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xf4\x90\x80\x80", nullptr, "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xf0\x9f\x92\xa9", nullptr, "http://h/%F0%9F%92%A9"},
      {"sc:\xff?\xff#\xff", nullptr, "sc:%EF%BF%BD?%EF%BF%BD#%EF%BF%BD"},
      {"http://h/\x00x"sv, nullptr, "http://h/%00x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(std::string(c.input).c_str(), c.base));
    const auto url = parse_with(c.input, c.base);
    EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, c.href);
  }
}

TEST(Url, ParsesHosts) {
  struct Case {
    std::string_view host;
    std::optional<std::string> special;  // as in "http://HOST/"; nullopt: failure
    std::optional<std::string> opaque;   // as in "sc://HOST/"
  };
  const Case cases[] = {
      {"ExAmple.COM", "example.com", "ExAmple.COM"},
      {"a..b.", "a..b.", "a..b."},
      {"a_b-", "a_b-", "a_b-"},
      {"%41%2e%42", "a.b", "%41%2e%42"},
      {"\xc3\xa9.com", "xn--9ca.com", "%C3%A9.com"},
      {"\xc3\x89.com", "xn--9ca.com", "%C3%89.com"},
      {"%C3%A9.com", "xn--9ca.com", "%C3%A9.com"},
      {"XN--9CA.com", "xn--9ca.com", "XN--9CA.com"},
      {"fa\xc3\x9f", "xn--fa-hia", "fa%C3%9F"},
      {"a\xe3\x80\x82"
       "b\xef\xbc\x8e"
       "c\xef\xbd\xa1"
       "d",
       "a.b.c.d", "a%E3%80%82b%EF%BC%8Ec%EF%BD%A1d"},
      {"a-\xe3\x80\x82\xc3\xa9", "a-.xn--9ca", "a-%E3%80%82%C3%A9"},
      {"a\xc2\xad"
       "b",
       "ab", "a%C2%ADb"},
      {"\xc2\xad", std::nullopt, "%C2%AD"},
      {"xn--", std::nullopt, "xn--"},
      {"xn--a", std::nullopt, "xn--a"},
      {"%ff", std::nullopt, "%ff"},
      {"\xc3\xa9%00", std::nullopt, "%C3%A9%00"},
      {"a%20b", std::nullopt, "a%20b"},
      {"a%25b", std::nullopt, "a%25b"},
      {"a b", std::nullopt, std::nullopt},
      {"a<b", std::nullopt, std::nullopt},
      {"a^b", std::nullopt, std::nullopt},
      {"a|b", std::nullopt, std::nullopt},
      {"a%b", std::nullopt, "a%b"},
      {"a\x7f"
       "b",
       std::nullopt, "a%7Fb"},
      // IPv4: every part may be decimal, octal or hex; the last fills the rest.
      {"1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {"0x7f.1", "127.0.0.1", "0x7f.1"},
      {"0300.0250.0.01", "192.168.0.1", "0300.0250.0.01"},
      {"0X0.0x.00.", "0.0.0.0", "0X0.0x.00."},
      {"4294967295", "255.255.255.255", "4294967295"},
      {"1.16777215", "1.255.255.255", "1.16777215"},
      {"1.2.65535", "1.2.255.255", "1.2.65535"},
      {"%31%2e%32", "1.0.0.2", "%31%2e%32"},
      {"4294967296", std::nullopt, "4294967296"},
      {"1.16777216", std::nullopt, "1.16777216"},
      {"256.1", std::nullopt, "256.1"},
      {"1.2.3.4.5", std::nullopt, "1.2.3.4.5"},
      {"08", std::nullopt, "08"},
      {"0x1g", "0x1g", "0x1g"},
      {"a.0x", std::nullopt, "a.0x"},
      {"a.1", std::nullopt, "a.1"},
      {"1.a", "1.a", "1.a"},
      {"99999999999999999999999", std::nullopt, "99999999999999999999999"},
      // IPv6: the first longest run of zeros is compressed, single zeros are not.
      {"[0:0:0:0:0:0:0:1]", "[::1]", "[::1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]", "[1:0:0:2::3]"},
      {"[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
      {"[0:0:1::]", "[0:0:1::]", "[0:0:1::]"},
      {"[ABCD::0001]", "[abcd::1]", "[abcd::1]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]", "[::ffff:c0a8:1]"},
      {"[1:2:3:4:5:6:7::]", "[1:2:3:4:5:6:7:0]", "[1:2:3:4:5:6:7:0]"},
      {"[::1:2:3:4:5:6:7]", "[0:1:2:3:4:5:6:7]", "[0:1:2:3:4:5:6:7]"},
      {"[::]", "[::]", "[::]"},
      {"[::1", std::nullopt, std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", std::nullopt, std::nullopt},
      {"[1:2:3:4:5:6:7]", std::nullopt, std::nullopt},
      {"[1::2::3]", std::nullopt, std::nullopt},
      {"[:1]", std::nullopt, std::nullopt},
      {"[1:]", std::nullopt, std::nullopt},
      {"[12345::]", std::nullopt, std::nullopt},
      {"[::1.2.3]", std::nullopt, std::nullopt},
      {"[::1.2.3.04]", std::nullopt, std::nullopt},
      {"[::1.2.3.256]", std::nullopt, std::nullopt},
      {"[1:2:3:4:5:6:7:1.2.3.4]", std::nullopt, std::nullopt},
      {"[%3A%3A1]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host));
    for (const auto& [prefix, expected] :
         {std::pair{"http://", c.special}, std::pair{"sc://", c.opaque}}) {
      const auto url = Url::parse(std::string(prefix) + std::string(c.host) + "/");
      EXPECT_EQ(url ? url->host() : std::nullopt, expected) << prefix;
    }
  }
}

// Domains as the web engine serialises them: it processes them with ICU's
// UTS #46, configured as below, and the shell must agree with it on every host.
TEST(Url, ProcessesInternationalDomainsAsTheEngineDoes) {
  struct Case {
    std::string_view input;
    std::optional<std::string> host;  // nullopt: failure
  };
  const Case cases[] = {
      // Forms a page may write the hosts the navigation policy compares in.
      {"http://xn--n3h.other.test/", "xn--n3h.other.test"},
      {"http://\xe2\x98\x83.other.test/", "xn--n3h.other.test"},
      {"http://XN--N3H.Other.Test/", "xn--n3h.other.test"},
      {"https://"
       "\xef\xbc\xb4\xef\xbc\xa8\xef\xbc\xa5\xef\xbc\xb1\xef\xbc\xb5\xef\xbc\xa9\xef\xbc\xac\xef"
       "\xbc\xac.app/",
       "thequill.app"},  // full-width letters
      {"https://thequill\xe3\x80\x82"
       "app/",
       "thequill.app"},
      {"https://thequill.app\xc2\xad/", "thequill.app"},      // soft hyphen
      {"https://the\xe2\x80\x8bquill.app/", "thequill.app"},  // zero width space
      {"https://the%E2%80%8Bquill.app/", "thequill.app"},
      {"https://thequ\xd1\x96ll.app/", "xn--thequll-vog.app"},  // Cyrillic i: another host
      {"https://pay.stripe\xef\xbc\x8e"
       "com/",
       "pay.stripe.com"},
      {"https://pay.stripe.com\xe3\x80\x82/", "pay.stripe.com."},
      {"https://pay\xef\xbc\x8fstripe.com/", std::nullopt},  // full-width solidus becomes '/'
      {"https://\xc3\xa9.stripe.com/", "xn--9ca.stripe.com"},
      // Once a label is right-to-left, every label of the name must start with
      // a letter and a left-to-right one must end in a letter or digit. Node 20
      // lets these through; the engine refuses them.
      {"http://1\xd9\x85\xd8\xab\xd8\xa7\xd9\x84.test/", std::nullopt},
      {"http://\xd7\x90\xd7\x91.1a/", std::nullopt},
      {"http://1a.\xd7\x90/", std::nullopt},
      {"http://1a.\xd8\xa7/", std::nullopt},
      {"http://\xd7\x90.\xd9\xa1/", std::nullopt},  // an Arabic-Indic digit is right-to-left
      {"http://\xd9\xa1.com/", std::nullopt},
      {"http://\xd7\x90.-/", std::nullopt},
      {"http://\xd7\x90.a-/", std::nullopt},
      {"http://xn--9ca.1\xd9\x85/", std::nullopt},
      // Punycode that decodes to nothing but ASCII, or whose only delimiter
      // leads, is invalid. Node 20 keeps these; the engine refuses them.
      {"http://xn--a-/", std::nullopt},
      {"http://xn--abc-/", std::nullopt},
      {"http://xn--ss-.com/", std::nullopt},
      {"http://xn--n3h-/", std::nullopt},
      {"http://xn---n3h/", std::nullopt},
      {"file://xn--a-/p", std::nullopt},
      // The newest UTS #46 also refuses a label that decodes to one starting
      // "xn--". ICU 72, which the engine links, accepts it; so do we, so that
      // the shell and the engine agree.
      {"http://xn--xn--a-ecp/", "xn--xn--a-ecp"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    EXPECT_EQ(url ? url->host() : std::nullopt, c.host) << c.input;
  }
}

TEST(Url, SerialisesOrigin) {
  struct Case {
    const char* input;
    const char* origin;
  };
  const Case cases[] = {
      {"https://u:p@Example.com:443/x?y#z", "https://example.com"},
      {"http://h:8080/", "http://h:8080"},
      {"ftp://h/", "ftp://h"},
      {"ws://[::1]:81/", "ws://[::1]:81"},
      {"file:///x", "null"},
      {"sc://h/", "null"},
      {"data:,x", "null"},
      {"blob:https://h:444/uuid", "https://h:444"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:blob:https://h/", "null"},
      {"blob:uuid", "null"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

// Serialising and parsing again must give the same URL.
TEST(Url, ReparsingTheHrefIsStable) {
  const char* inputs[] = {
      "HTTP://u:p@EX.com:8080/a/./b/../c?q=1 2#f g",
      "web+x:/a/..//p",
      "sc://h/..",
      "file://localhost/C|/x/..",
      "file:/C:/..//",
      "http://[0::ffff:1.2.3.4]/",
      "http://0x7f.1/",
      "http://\xc3\xa9.com/%2e%2E/",
      "sc:op aque?\xff#\x01",
      "sc://\xc3\xa9:1/",
      "http://a/?%zz#%zz",
  };
  for (const char* input : inputs) {
    const auto url = Url::parse(input);
    ASSERT_TRUE(url) << input;
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(*again, *url) << input << " -> " << url->href() << " -> " << again->href();
  }
}

TEST(Url, ComparesByValue) {
  EXPECT_EQ(Url::parse("HTTP://h:80/a/../b"), Url::parse("http://h/b"));
  EXPECT_NE(Url::parse("http://h/b"), Url::parse("http://h/b?"));
  EXPECT_NE(Url::parse("http://h/b"), Url::parse("http://h/b#"));
  EXPECT_NE(Url::parse("sc:/b"), Url::parse("sc:b"));
}

TEST(Url, SurvivesLargeInputs) {
  const std::string long_path = "http://h/" + std::string(1 << 20, 'a');
  const auto url = Url::parse(long_path);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), long_path);

  std::string climbing = "http://h/";
  for (int i = 0; i < 10000; ++i) climbing += "../";
  EXPECT_EQ(Url::parse(climbing + "x")->href(), "http://h/x");

  EXPECT_FALSE(Url::parse("http://h:" + std::string(10000, '9') + "/"));
  EXPECT_FALSE(Url::parse("http://0x" + std::string(10000, 'f') + "/"));
  EXPECT_EQ(Url::parse("http://0x" + std::string(10000, '0') + "1/")->host(), "0.0.0.1");
}

TEST(PercentDecode, DecodesValidEscapesOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},         {"%41%62", "Ab"},   {"%e2%82%AC", "\xe2\x82\xac"}, {"%00", "\0"sv},
      {"%", "%"},       {"%4", "%4"},       {"%4g%g4", "%4g%g4"},          {"%%41", "%A"},
      {"%2541", "%41"}, {"a+b%20", "a+b "},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tevani::base
