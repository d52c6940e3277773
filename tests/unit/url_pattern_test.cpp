#include "base/url_pattern.hpp"
#include "base/label_glob.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

void expect_matches(std::span<const MatchCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("pattern: ") + c.pattern + "  url: " + c.url);
    const auto pattern = UrlPattern::parse(c.pattern);
    if (!pattern) {
      ADD_FAILURE() << "pattern refused: " << pattern.error().message;
      continue;
    }
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches);
  }
}

// The grants' own patterns: the origin with anything after it, nothing else.
TEST(UrlPattern, GrantOriginsCoverTheirOriginOnly) {
  struct Case {
    const char* pattern;
    const char* origin;
    std::vector<const char*> refused;
  };
  const Case cases[] = {
      {"https://thequill.app/*",
       "https://thequill.app",
       {"http://thequill.app/", "wss://thequill.app/", "https://thequill.app:8443/",
        "https://www.thequill.app/", "https://thequill.app.evil.com/",
        "https://thequill.app@evil.com/", "https://thequill.app:443@evil.com/",
        "https://evil.com/thequill.app/", "https://evil.com/?https://thequill.app/",
        "https://evil.com/#https://thequill.app/", "https://evilthequill.app/",
        "https://thequill.app./", "https://thequill.ap/"}},
      {"https://www.thequill.app/*",
       "https://www.thequill.app",
       {"https://thequill.app/", "https://a.www.thequill.app/", "http://www.thequill.app/",
        "https://www.thequill.app.evil.com/", "https://www.thequill.app:444/"}},
      {"http://localhost:3000/*",
       "http://localhost:3000",
       {"http://localhost/", "http://localhost:30000/", "http://localhost:300/",
        "https://localhost:3000/", "ws://localhost:3000/", "http://127.0.0.1:3000/",
        "http://localhost.evil.com:3000/", "http://localhost:3000@evil.com:3000/",
        "http://evil.localhost:3000/"}},
      // Hosts are build settings: any host and port behave the same.
      {"http://127.0.0.1:8080/*",
       "http://127.0.0.1:8080",
       {"http://127.0.0.2:8080/", "http://127.0.0.1/"}},
      {"https://notes.example.org:9443/*",
       "https://notes.example.org:9443",
       {"https://notes.example.org/", "https://example.org:9443/"}},
  };
  const char* const tails[] = {
      "",        "/",           "/notes/42",          "/a/b/c?x=1&y=2#frag",
      "/?#",     "/%7Efoo",     "/p?q=https://e.com", "#only-a-fragment",
      "?only=q", "/x/../y/./z", "/spaces in path",    "/\xC3\xA9t\xC3\xA9"};
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    for (const char* tail : tails) {
      const std::string url = std::string(c.origin) + tail;
      EXPECT_TRUE(pattern->matches(std::string_view(url))) << c.pattern << " should accept " << url;
    }
    for (const char* url : c.refused) {
      EXPECT_FALSE(pattern->matches(std::string_view(url)))
          << c.pattern << " should refuse " << url;
    }
  }
}

TEST(UrlPattern, ComparesParsedUrls) {
  const MatchCase cases[] = {
      // The URL is parsed first: host case, default port and dot segments are normalised.
      {"https://thequill.app/*", "HTTPS://TheQuill.APP:443/x", true},
      {"http://localhost:3000/*", "  http://LOCALHOST:3000/\t", true},
      {"https://thequill.app/notes", "https://thequill.app/a/../notes", true},
      // ...while the comparison itself is case-sensitive.
      {"https://thequill.app/Notes", "https://thequill.app/notes", false},
      {"https://thequill.app/notes?q=A", "https://thequill.app/notes?q=a", false},
      // Unparsable or schemeless input matches nothing.
      {"https://thequill.app/*", "", false},
      {"https://thequill.app/*", "thequill.app/notes", false},
      {"https://thequill.app/*", "https://exa mple.com/", false},
      {"https://thequill.app/*", "https://[::1/", false},
  };
  expect_matches(cases);
}

TEST(UrlPattern, FillsComponentsThePatternLeavesOut) {
  const MatchCase cases[] = {
      // No path, or "/": any path.
      {"https://thequill.app", "https://thequill.app/deep/path?q#h", true},
      {"https://thequill.app/", "https://thequill.app/notes", true},
      {"https://thequill.app?", "https://thequill.app/x?y", true},
      // A real path is matched exactly, with any search and hash.
      {"https://thequill.app/notes", "https://thequill.app/notes?x=1#top", true},
      {"https://thequill.app/notes", "https://thequill.app/notes/1", false},
      {"https://thequill.app/notes", "https://thequill.app/notesx", false},
      {"https://thequill.app/notes", "https://thequill.app/", false},
      // An empty search or hash is any; a given one is exact.
      {"https://thequill.app/notes?", "https://thequill.app/notes?q=1", true},
      {"https://thequill.app/notes?#", "https://thequill.app/notes?q=1#x", true},
      {"https://thequill.app/notes#top", "https://thequill.app/notes?q=1#top", true},
      {"https://thequill.app/notes#top", "https://thequill.app/notes#bottom", false},
      {"https://thequill.app/notes#top", "https://thequill.app/notes", false},
      {"https://thequill.app/notes?q=1", "https://thequill.app/notes?q=2", false},
      {"https://thequill.app/notes?q=1", "https://thequill.app/notes", false},
      {"https://thequill.app/notes?q=1", "https://thequill.app/notes?q=1#any", true},
      // A host without a port means the default port; the default port written out is the same.
      {"https://thequill.app", "https://thequill.app:8443/", false},
      {"https://thequill.app:443/*", "https://thequill.app/x", true},
      {"http://thequill.app:80/*", "http://thequill.app:8080/x", false},
      {"wss://thequill.app:443/*", "wss://thequill.app/x", true},
      // Userinfo is "*" unless given; when given it must be exact.
      {"https://thequill.app/*", "https://user:secret@thequill.app/", true},
      {"https://alice@thequill.app/*", "https://alice@thequill.app/x", true},
      {"https://alice@thequill.app/*", "https://alice:pw@thequill.app/x", true},
      {"https://alice@thequill.app/*", "https://bob@thequill.app/x", false},
      {"https://alice@thequill.app/*", "https://thequill.app/x", false},
      {"https://alice:pw@thequill.app/*", "https://alice:other@thequill.app/x", false},
      // Non-special schemes.
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "https://example.com/", false},
      {"sc://host/*", "sc://host/a/b", true},
      {"sc:/a/*", "sc:/a/b", true},
      {"sc:/a/*", "sc://h/a/b", false},  // a host the pattern skips must be empty
      {"https:*", "https://thequill.app/x",
       true},  // without "//", a special scheme still has a host
      {"sc://host/*", "sc://other/a/b", false},
      {"file:///docs/*", "file:///docs/readme.txt", true},
      {"file:///docs/*", "file:///etc/passwd", false},
  };
  expect_matches(cases);
}

TEST(UrlPattern, GroupsWildcardsAndModifiers) {
  const MatchCase cases[] = {
      // A named group in a host is one label.
      {"https://:sub.thequill.app/*", "https://a.thequill.app/", true},
      {"https://:sub.thequill.app/*", "https://a.b.thequill.app/", false},
      {"https://:sub.thequill.app/*", "https://thequill.app/", false},
      // "*" spans labels but still needs the literal dot.
      {"https://*.thequill.app/*", "https://a.b.thequill.app/", true},
      {"https://*.thequill.app/*", "https://thequill.app/", false},
      {"https://*.thequill.app/*", "https://evilthequill.app/", false},
      {"https://{*.}?thequill.app/*", "https://thequill.app/", true},
      {"https://{*.}?thequill.app/*", "https://x.y.thequill.app/", true},
      {"https://{*.}?thequill.app/*", "https://evilthequill.app/", false},
      // A named group in a path is one segment, with its '/' prefix.
      {"https://thequill.app/notes/:id", "https://thequill.app/notes/42", true},
      {"https://thequill.app/notes/:id", "https://thequill.app/notes/", false},
      {"https://thequill.app/notes/:id", "https://thequill.app/notes/4/2", false},
      {"https://thequill.app/notes/:id?", "https://thequill.app/notes", true},
      {"https://thequill.app/notes/:id?", "https://thequill.app/notes/4", true},
      {"https://thequill.app/notes/:id?", "https://thequill.app/notes/", false},
      {"https://thequill.app/files/:path+", "https://thequill.app/files/a/b/c", true},
      {"https://thequill.app/files/:path+", "https://thequill.app/files", false},
      {"https://thequill.app/files/:path+", "https://thequill.app/files/a//c", false},
      {"https://thequill.app/files/:path*", "https://thequill.app/files", true},
      {"https://thequill.app/files/:path*", "https://thequill.app/files/a/b", true},
      {"https://thequill.app/files/:path*", "https://thequill.app/filesx", false},
      {"https://thequill.app/:a-:b", "https://thequill.app/x-y", true},
      {"https://thequill.app/:a-:b", "https://thequill.app/xy", false},
      // A trailing "/*" needs the slash; "*" alone in a path does not.
      {"https://thequill.app/a/*", "https://thequill.app/a/", true},
      {"https://thequill.app/a/*", "https://thequill.app/a/b/c", true},
      {"https://thequill.app/a/*", "https://thequill.app/a", false},
      {"https://thequill.app/a/*", "https://thequill.app/ab", false},
      {"https://thequill.app/a*", "https://thequill.app/ab/c", true},
      {"https://thequill.app/a/*?", "https://thequill.app/a", true},
      {"https://thequill.app/(.*)", "https://thequill.app/x/y", true},
      {"https://thequill.app/*/(.*)", "https://thequill.app/x/y",
       true},  // unnamed groups never clash
      {"https://thequill.app/notes/([^\\/]+?)", "https://thequill.app/notes/42", true},
      {"https://thequill.app/notes/([^\\/]+?)", "https://thequill.app/notes/4/2", false},
      // "{...}" groups with modifiers.
      {"https://thequill.app/{a/}?b", "https://thequill.app/b", true},
      {"https://thequill.app/{a/}?b", "https://thequill.app/a/b", true},
      {"https://thequill.app/{a/}?b", "https://thequill.app/a/a/b", false},
      {"https://thequill.app/x{ab}+", "https://thequill.app/xababab", true},
      {"https://thequill.app/x{ab}*", "https://thequill.app/x", true},
      {"https://thequill.app/x{ab}*", "https://thequill.app/xaba", false},
      {"https://thequill.app/{:id.}+json", "https://thequill.app/a.b.json", true},
      {"https://thequill.app/{:id.}+json", "https://thequill.app/json", false},
      // Scheme, port, search and hash take groups too; there ":name" spans everything.
      {"http{s}?://thequill.app/*", "http://thequill.app/", true},
      {"http{s}?://thequill.app/*", "https://thequill.app/", true},
      {"http{s}?://thequill.app/*", "wss://thequill.app/", false},
      {"*://thequill.app/*", "ftp://thequill.app/file", true},
      {"http://localhost::port/*", "http://localhost:3000/", true},
      {"http://localhost::port/*", "http://localhost/", false},
      {"https://thequill.app:*/*", "https://thequill.app:8443/", true},
      {"https://thequill.app:*/*", "https://thequill.app/", true},
      {"http://localhost:{3}?3000/*", "http://localhost:3000/", true},
      {"http://localhost:{3}?3000/*", "http://localhost:33000/", true},
      {"http://localhost:{3}?3000/*", "http://localhost:3300/", false},
      {"https://thequill.app/search?q=:term", "https://thequill.app/search?q=cats&x=/y", true},
      {"https://thequill.app/search?q=:term", "https://thequill.app/search?q=", false},
      {"https://thequill.app/search?q=:term", "https://thequill.app/search?x=1", false},
      {"https://thequill.app/*#:anchor", "https://thequill.app/page#sec-2", true},
      {"https://thequill.app/*#:anchor", "https://thequill.app/page#", false},
      // Stacked wildcards stay cheap and correct.
      {"https://thequill.app/*a*a*a*a*a*b",
       "https://thequill.app/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"https://thequill.app/*a*a*a*a*a*b", "https://thequill.app/xaxaxaxaxaxb", true},
  };
  expect_matches(cases);
}

TEST(UrlPattern, EscapesAndCanonicalFixedText) {
  const MatchCase cases[] = {
      {"https://thequill.app/a\\*b", "https://thequill.app/a*b", true},
      {"https://thequill.app/a\\*b", "https://thequill.app/axb", false},
      {"https://thequill.app/\\:id", "https://thequill.app/:id", true},
      {"https://thequill.app/\\:id", "https://thequill.app/42", false},
      {"https://thequill.app/a\\+", "https://thequill.app/a+", true},
      {"https://thequill.app/a\\+", "https://thequill.app/aa", false},
      {"https://thequill.app/\\(x\\)", "https://thequill.app/(x)", true},
      {"https://thequill.app/\\{x\\}", "https://thequill.app/{x}", true},
      {"https://thequill.app/\\{x\\}", "https://thequill.app/x", false},
      {"https://thequill.app/a\\\\b", "https://thequill.app/a/b",
       true},  // '\' is '/' in special URLs
      {"http://[\\:\\:1]:3000/*", "http://[::1]:3000/x", true},
      {"http://[\\:\\:1]:3000/*", "http://[::2]:3000/x", false},
      {"http://[\\:\\:1]:3000/*", "http://[::1]/x", false},
      // Fixed text is brought to the form a parsed URL has before comparing.
      {"HTTPS://TheQuill.App/*", "https://thequill.app/x", true},
      {"https://thequill.app/a b", "https://thequill.app/a%20b", true},
      {"https://thequill.app/caf\xC3\xA9", "https://thequill.app/caf%C3%A9", true},
      {"https://thequill.app/a/../b", "https://thequill.app/b", true},
      {"https://thequill.app/a/../b", "https://thequill.app/a/b", false},
      {"https://b\xC3\xBC"
       "cher.example/*",
       "https://xn--bcher-kva.example/", true},
      {"https://b\xC3\xBC"
       "cher.example/*",
       "https://B\xC3\x9C"
       "CHER.example/a",
       true},
      {"https://thequill.app/x?q=a b", "https://thequill.app/x?q=a b", true},
      {"https://thequill.app/x?q=a#b", "https://thequill.app/x?q=a%23b",
       false},  // '#' starts the hash
      {"https://thequill.app/*#a b", "https://thequill.app/x#a b", true},
      {"https://thequill.app/x?q='", "https://thequill.app/x?q='", true},
      {"https://a b@thequill.app/*", "https://a%20b@thequill.app/", true},
      {"https://0x7f.1/*", "https://127.0.0.1/x", true},
  };
  expect_matches(cases);
}

TEST(UrlPattern, RefusesInvalidPatterns) {
  struct Case {
    const char* pattern;
    const char* reason;  // part of the error text
  };
  const Case cases[] = {
      {"", "no scheme"},
      {"*", "no scheme"},
      {"/notes/*", "no scheme"},
      {"thequill.app/*", "no scheme"},
      {"//thequill.app/*", "no scheme"},
      {"https://thequill.app/notes/:id(\\d+)", "not supported"},
      {"https://thequill.app/([a-z]+)", "not supported"},
      {"https://thequill.app/(", "'('"},
      {"https://thequill.app/()", "empty"},
      {"https://thequill.app/x?(?x)", "'?'"},
      {"https://thequill.app/((a))", "nest"},
      {"https://thequill.app/{a", "not closed"},
      {"https://thequill.app/{a{b}}", "not closed"},
      {"https://thequill.app/a}", "unexpected"},
      {"https://thequill.app/a+", "unexpected"},
      {"https://thequill.app/**+", "unexpected"},
      {"https://thequill.app/:id/:id", "duplicate"},
      {"https://thequill.app/a\\", "backslash"},
      {"https://thequill.app/:", "group name"},
      {"https://thequill.app/:caf\xC3\xA9", "ASCII"},
      {"https://thequill.app/:\xC3\xA9t\xC3\xA9", "ASCII"},
      {"https://thequill.app:99999/*", "out of range"},
      {"https://thequill.app:8o/*", "decimal"},
      {"https://thequill.app:-1/*", "decimal"},
      {"https://exa mple.com/*", "host"},
      {"https://exa%2Fmple.com/*", "host"},
      {"https://{a@b}.com/*", "host"},
      {"https://{a\\:b}.com/*", "host"},
      {"http://[::1]:3000/*", "group name"},
      {"http://[\\:\\:g]/*", "IPv6"},
      {"ht tp://thequill.app/*", "scheme"},
      {"https://thequill.app/\xFF", "UTF-8"},
      {"https://thequill.app/\xC3", "UTF-8"},
      {"https://thequill.app/\xED\xA0\x80", "UTF-8"},
  };
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern << " should be refused";
    EXPECT_NE(pattern.error().message.find(c.reason), std::string::npos)
        << c.pattern << ": error \"" << pattern.error().message << "\" should mention \""
        << c.reason << "\"";
  }
}

TEST(GlobMatch, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "capture", true},
      {"**", "capture", true},
      {"ma*", "main", true},
      {"*in", "main", true},
      {"*in", "mainx", false},
      {"cap*re", "capture", true},
      {"cap*re", "capturex", false},
      {"*a*b*c*", "xaybzc", true},
      {"*a*b", "ab_a", false},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "\xC3\xA9", true},  // one code point, two bytes
      {"??", "\xC3\xA9", false},
      {"[mc]ain", "cain", true},
      {"[mc]ain", "rain", false},
      {"[!m]ain", "main", false},
      {"[!m]ain", "cain", true},
      {"[^m]ain", "cain", true},
      {"[a-c]ap", "bap", true},
      {"[a-c]ap", "dap", false},
      {"[a-]", "-", true},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"\\[a]", "[a]", true},
      {"[\\]]", "]", true},
      {"[a\\]]", "]", true},
      // Malformed patterns match nothing, not even their own text.
      {"[ab", "[ab", false},
      {"[ab", "a", false},
      {"[]", "[]", false},
      {"[z-a]", "m", false},
      {"a\\", "a\\", false},
      {"*[", "x[", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches)
        << "pattern: " << c.pattern << "  text: " << c.text;
  }
}

}  // namespace
}  // namespace tevani::base
