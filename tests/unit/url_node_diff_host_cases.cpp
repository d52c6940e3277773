#include <string>
#include <string_view>
#include <vector>

#include "url_node_diff_cases.hpp"

namespace tevani::base::url_diff {

using namespace std::string_view_literals;

const std::vector<Case>& host_cases() {
  // Long labels and names, built rather than written out.
  static const std::string a63(63, 'a'), e_a62 = "\xc3\xa9" + std::string(62, 'a');
  static const std::string long_hosts[] = {
      "http://" + std::string(64, 'a') + ".com/",
      "http://" + a63 + '.' + a63 + '.' + a63 + '.' + a63 + '/',
      "http://\xc3\xa9" + std::string(70, 'a') + '/',
      "http://xn--" + std::string(70, 'a') + "-9cg/",
      "http://" + e_a62 + '.' + e_a62 + '.' + e_a62 + '.' + e_a62 + '/',
      "http://" + std::string(300, 'a') + ".\xe2\x98\x83/",
      "http://\xe2\x98\x83." + std::string(300, 'a') + '/',
  };
  static const std::vector<Case> table = {
      // Domains and IDNA.
      {"http://ExAmPlE.CoM", kHttpBase},
      {"http://example example.com", kHttpBase},
      {"http://Goo%20 goo%7C|.com", kHttpBase},
      {"http://GOO\xc2\xa0\xe3\x80\x80goo.com", kHttpBase},
      {"http://GOO\xe2\x80\x8b\xe2\x81\xa0\xef\xbb\xbfgoo.com", kHttpBase},
      {"http://www.foo\xe3\x80\x82"
       "bar.com",
       kHttpBase},
      {"http://\xef\xb7\x90zyx.com", kHttpBase},
      {"http://%ef%b7%90zyx.com", kHttpBase},
      {"https://\xef\xbc\x85\xef\xbc\x94\xef\xbc\x91.com", kHttpBase},
      {"http://%ef%bc%85%ef%bc%94%ef%bc%91.com", kHttpBase},
      {"http://\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xbd\xa0\xe5\xa5\xbd", kHttpBase},
      {"https://fa\xc3\x9f.ExAmPlE/"},
      {"sc://fa\xc3\x9f.ExAmPlE/"},
      {"http://%zz%66%a.com", kHttpBase},
      {"http://%25", kHttpBase},
      {"http://hello%00", kHttpBase},
      {"http://%C3%A9.com/"},
      {"http://%ff.com/"},
      {"http://a%2Eb/"},
      {"http://a\xc2\xad"
       "b/"},
      {"http://\xc2\xad/"},
      {"https://a%C2%ADb/"},
      {"https://xn--/"},
      {"http://xn--a.com/"},
      {"http://XN--9CA.com/"},
      {"http://a.xn--p1ai/"},
      {"http://a-.com/"},
      {"http://a-.\xc3\xa9/"},
      {"http://_a.com/"},
      {"http://\xc3\xa9_a.com/"},
      {"http://\xe2\x92\xb6.com/"},
      {"http://a\xe2\x80\x8d"
       "b.com/"},
      {"http://\xc3\xa9..com/"},
      {"http://\xc3\xa9.com./"},
      {"http://a.b.\xe3\x80\x82"
       "c/"},
      {"http://./"},
      {"http://../"},
      {"h://."},
      {"http://a<b/"},
      {"http://a^b/"},
      {"http://a%7Cb/"},
      {"http://ho%09st/"},
      {"ftp://example.com%80/"},
      {"ftp://example.com%A0/"},
      {"http://[www.google.com]/"},
      {"http://?"},
      {"http://#"},
      {"https://\x00y"sv},
      {"http://example.com:80\\x"},

      // International names, processed with UTS #46 as browsers do. Cases where
      // Node 20 departs from it are pinned in url_test.cpp.
      // Symbol and emoji labels, in the forms a page may write them.
      {"http://xn--n3h/"},
      {"http://XN--N3H.other.test/"},
      {"http://\xe2\x98\x83/"},  // snowman
      {"http://\xe2\x98\x83.net/"},
      {"http://%E2%98%83.net/"},
      {"http://\xe2\x98\x83\xef\xbc\x8enet/"},        // full-width full stop
      {"http://\xe2\x98\x83\xe3\x80\x82net/"},        // ideographic full stop
      {"http://\xe2\x98\x83\xef\xbd\xa1net/"},        // half-width ideographic full stop
      {"http://\xef\xbd\x98\xef\xbd\x8e--n3h.net/"},  // full-width "xn"
      {"http://\xf0\x9f\x92\xa9.la/"},
      {"http://xn--ls8h.la/"},
      {"http://\xf0\x9f\x98\x80/"},
      {"http://\xc2\xa9/"},
      {"http://\xe2\x9d\xa4\xef\xb8\x8f.test/"},  // heart and variation selector
      {"http://a\xe2\x98\x83"
       "b.com/"},
      {"http://\xe2\x89\xa0.com/"},  // not equal: "=" and a combining mark, composed again
      {"http://\xe2\x89\xae.com/"},
      {"http://\xe2\x91\xb4.com/"},  // maps to "(1)"
      {"http://\xe2\x92\x88/"},      // disallowed
      {"http://\xe2\x84\x80/"},      // maps to "a/c"
      {"file://\xe2\x98\x83/p"},
      {"https://\xc3\xa9.xn--n3h/"},
      {"http://xn--n3h.\xe2\x98\x83/"},
      {"http://\xe2\x98\x83.123/"},
      // Mixed scripts and look-alikes are valid; only their display differs.
      {"http://\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com/"},  // Cyrillic
      {"http://p\xd0\xb0ypal.com/"},                             // one Cyrillic letter
      {"http://\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88/"},
      {"http://\xd1\x81\xd1\x80\xd0\xb1/"},
      {"http://xn--90a3ac/"},
      // Bidi rule: once a label is right-to-left, every label of the name must keep to it.
      {"http://\xd9\x85\xd8\xab\xd8\xa7\xd9\x84.test/"},  // Arabic
      {"http://\xd9\x85\xd8\xab\xd8\xa7\xd9\x84"
       "1.test/"},  // ends in a digit
      {"http://\xd9\x85\xd8\xab\xd8\xa7\xd9\x84"
       "a.test/"},                                         // Latin letter in a right-to-left label
      {"http://a\xd9\x85\xd8\xab\xd8\xa7\xd9\x84.test/"},  // Arabic in a left-to-right label
      {"http://\xd7\x90\xd7\x91.test/"},                   // Hebrew
      {"http://\xd7\x90\xd7\x91.a1/"},
      {"http://\xd7\x90\xd7\x91.1/"},  // a label of digits only
      {"http://\xd7\x90\xd7\x91"
       "1\xd7\x92/"},
      {"http://\xd7\x90"
       "0/"},
      {"http://\xd7\x90"
       "a/"},
      {"http://a.\xd7\x90/"},
      {"http://\xd7\x90.\xd7\x91/"},
      {"http://\xd7\x90\xd6\xb0/"},          // with a point
      {"http://\xd7\x90\xd9\xa1\xdb\xb1/"},  // Arabic-Indic and extended digits together
      {"http://\xd8\xa7\xd9\xa1/"},          // Arabic-Indic digit
      {"http://\xd8\xa7\xdb\xb1/"},          // extended Arabic-Indic digit
      {"http://\xd8\xa7\xd9\xa1"
       "1/"},
      {"http://\xd8\xa7"
       "1\xd9\xa1/"},
      {"http://\xd8\xa7"
       "12/"},
      {"http://xn--mgbh0fb.test/"},
      {"http://xn--9ca.\xd9\x85\xd8\xab/"},
      {"http://\xd7\x90.a_b/"},
      {"http://\xd7\x90.1.2.3/"},
      // Joiners: ZWJ only after a virama, ZWNJ also between joining letters.
      {"http://a\xe2\x80\x8d"
       "b.com/"},
      {"http://a\xe2\x80\x8c"
       "b.com/"},
      {"http://\xe2\x80\x8c/"},
      {"http://\xe2\x80\x8d/"},
      {"http://\xe2\x80\x8d"
       "a/"},
      {"http://a\xe2\x80\x8c/"},
      {"http://\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7/"},  // Devanagari, ZWJ after a
                                                                     // virama
      {"http://\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8c\xe0\xa4\xb7/"},
      {"http://a\xe0\xa5\x8d\xe2\x80\x8c"
       "b/"},
      {"http://\xd8\xa8\xe2\x80\x8c\xd8\xa8/"},  // ZWNJ between dual-joining letters
      {"http://\xd8\xa8\xe2\x80\x8c\xd8\xa7/"},  // dual-joining, then right-joining
      {"http://\xd9\x84\xe2\x80\x8c\xd8\xa8/"},
      {"http://\xd8\xa8\xe2\x80\x8c/"},
      {"http://\xe2\x80\x8c\xd8\xa8/"},
      {"http://%E2%80%8D/"},
      {"http://a%E2%80%8Cb/"},
      {"http://xn--1ug.com/"},  // punycode of a lone ZWJ
      {"http://xn--a-sgn.com/"},
      {"file://\xe2\x80\x8d/p"},
      // Full-width and ideographic dots and letters.
      {"http://www.foo\xef\xbc\x8e"
       "bar.com/"},
      {"http://www.foo\xef\xbd\xa1"
       "bar.com/"},
      {"http://a%EF%BC%8Eb/"},
      {"http://\xef\xbc\xa7\xef\xbd\x8f\xef\xbd\x8f.com/"},
      {"http://\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3/"},
      {"http://\xef\xbc\x90\xef\xbd\x98\xef\xbc\x91\xef\xbc\x90/"},
      {"http://\xe2\x98\x83\xe3\x80\x82/"},
      {"http://\xe3\x80\x82/"},
      {"http://\xe3\x80\x82\xe3\x80\x82/"},
      {"http://.\xe2\x98\x83/"},
      {"http://\xe2\x98\x83../"},
      {"file://"
       "\xef\xbc\xac\xef\xbd\x8f\xef\xbd\x83\xef\xbd\x81\xef\xbd\x8c\xef\xbd\x88\xef\xbd\x8f\xef"
       "\xbd\x93\xef\xbd\x94/p"},  // full-width "Localhost"
      // Labels of 64 characters and more, and names of 254 and more, pass.
      {long_hosts[0]},
      {long_hosts[1]},
      {long_hosts[2]},
      {long_hosts[3]},
      {long_hosts[4]},
      {long_hosts[5]},
      {long_hosts[6]},
      // Hyphens anywhere pass; punycode must decode to a valid label.
      {"http://-a/"},
      {"http://a-/"},
      {"http://ab--c/"},
      {"http://-\xc3\xa9/"},
      {"http://\xc3\xa9-/"},
      {"http://\xc3\xa9\xc3\xa9--c/"},
      {"http://\xef\xb9\xa3"
       "a/"},  // small hyphen-minus
      {"http://xn--/"},
      {"http://xn--.com/"},
      {"http://xn---/"},
      {"http://xn--a/"},
      {"http://xn--1234/"},
      {"http://xn--55/"},
      {"http://xn--a.xn--nxa/"},
      {"http://xn--zca/"},
      {"http://\xc3\x9f/"},
      {"http://XN--ZCA/"},
      {"http://xN--9ca.com/"},
      {"http://xn--9ca9ca/"},
      // Case folding keeps the non-transitional forms of sharp s and final sigma.
      {"http://\xc3\x89.com/"},
      {"http://\xc3\x89"
       "COLE.fr/"},
      {"http://STRA\xc3\x9f"
       "E.de/"},
      {"http://\xe1\xba\x9e.com/"},  // capital sharp s
      {"http://\xce\x95\xce\x9b.com/"},
      {"http://\xce\xa3.com/"},
      {"http://\xcf\x83.com/"},
      {"http://\xcf\x82.com/"},      // final sigma
      {"http://\xc4\xb0.com/"},      // dotted capital I
      {"http://\xc4\xb1.com/"},      // dotless i
      {"http://\xe2\x84\xaa.com/"},  // Kelvin sign
      {"http://\xe2\x84\xa6.com/"},  // Ohm sign
      {"http://e\xcc\x81.com/"},     // decomposed
      {"http://\xc3\xa9\xcc\x81.com/"},
      // Ignored code points vanish; disallowed, unassigned and leading marks fail.
      {"http://a\xcd\x8f"
       "b/"},  // combining grapheme joiner
      {"http://a\xe1\xa0\x8b"
       "b/"},  // Mongolian variation selector
      {"http://a\xef\xb8\x80"
       "b/"},  // variation selector
      {"http://a\xe2\x80\x8b"
       "b/"},  // zero width space
      {"http://a\xe2\x81\xa0"
       "b/"},  // word joiner
      {"http://a\xef\xbb\xbf"
       "b/"},  // byte order mark
      {"http://%E2%80%8B/"},
      {"http://\xcd\xb8.com/"},      // unassigned
      {"http://\xee\x80\x80.com/"},  // private use
      {"http://\xef\xbf\xbd.com/"},
      {"http://\xf3\xa0\x80\x81.com/"},  // language tag
      {"http://\xe0\xbd\xb7/"},          // disallowed
      {"http://\xcc\x81"
       "a.com/"},  // leading combining mark
      {"http://a.\xcc\x81/"},
      // Percent-encoded UTF-8 is decoded first.
      {"http://%c3%89.com/"},
      {"http://%E2%98%83/"},
      {"http://%F0%9F%92%A9/"},
      {"http://%C3/"},  // cut-off sequence
      {"http://a%E3%80%82b/"},
      // Forbidden code points, written or produced by mapping, fail.
      {"http://\xef\xbc\x9c\xc3\xa9/"},
      {"http://\xc3\xa9\xef\xbc\x9e/"},
      {"http://\xc3\xa9\xef\xbc\x85/"},
      {"http://a\xef\xbc\x85"
       "b/"},
      {"http://\xc3\xa9\xef\xbc\xbe/"},
      {"http://\xc3\xa9\xef\xbd\x9c/"},
      {"http://a\xef\xbc\x9a"
       "b/"},
      {"http://a\xef\xbc\x8f"
       "b/"},
      {"http://a\xef\xbc\x83"
       "b/"},
      {"http://a\xef\xbc\x9f"
       "b/"},
      {"http://a\xef\xbc\xa0"
       "b/"},
      {"http://\xef\xb9\xab.com/"},       // small commercial at
      {"http://\xc3\xa9\xe3\x80\x80x/"},  // ideographic space
      {"http://\xc3\xa9\xc2\xa0x/"},      // no-break space
      {"http://\xc3\xa9\x7f/"},
      {"http://\xc3\xa9\x1f/"},
      {"http://\xc3\xa9\xc2\x85/"},
      {"http://\xc3\xa9%2F/"},
      {"http://\xc3\xa9%25/"},
      {"http://\xc3\xa9.%00/"},
      {"http://\xc3\xa9%20/"},
      // A name that ends in a number is an IPv4 address or nothing.
      {"http://\xc3\xa9.1.2.3/"},
      {"http://\xc3\xa9.0x10/"},
      {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.\xef\xbc\x90.\xef\xbc\x90.\xef\xbc\x91/"},

      // Opaque hosts.
      {"sc://\xc3\xb1.test/"},
      {"sc://%/"},
      {"sc://\x1f!\"$&'()*+,-.;=_`{}~/"},
      {"sc://a\x00"
       "b/"sv},
      {"sc://a b/"},
      {"sc://a<b"},
      {"sc://a>b"},
      {"sc://a[b/"},
      {"sc://a\\b/"},
      {"sc://a]b/"},
      {"sc://a^b"},
      {"sc://a|b/"},
      {"non-special://%E2%80%A0/"},
      {"non-special://H%4fSt/path"},
      {"asdf://%43%7C/"},
      {"sc://\xc3\xb1?x"},
      {"sc://?"},
      {"sc://#"},

      // IPv4.
      {"http://192.0x00A80001"},
      {"http://%30%78%63%30%2e%30%32%35%30.01"},
      {"http://%30%78%63%30%2e%30%32%35%30.01%2e"},
      {"http://192.168.0.257"},
      {"http://%3g%78%63%30%2e%30%32%35%30%2E.01"},
      {"http://"
       "\xef\xbc\x90\xef\xbc\xb8\xef\xbd\x83\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc\x92"
       "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x90\xef\xbc\x91"},
      {"http://4294967295"},
      {"http://4294967296"},
      {"http://0xffffffff"},
      {"http://0xffffffff1"},
      {"http://256"},
      {"http://256.com"},
      {"http://999999999.com"},
      {"http://10000000000"},
      {"http://256.256.256.256"},
      {"https://0x.0x.0"},
      {"https://0x100000000/test"},
      {"http://1.2.3.4.5"},
      {"http://1.2.3.4.5."},
      {"http://0..0x300/"},
      {"http://1.2.3.08"},
      {"http://1.2.3.09"},
      {"http://09.2.3.4."},
      {"http://0x100.2.3.4"},
      {"http://foo.1.2.3.4"},
      {"http://foo.2.3.4."},
      {"http://foo.09"},
      {"http://foo.0x4"},
      {"http://foo.0x"},
      {"http://1.0x"},
      {"http://0x7f.0.0.0x7g"},
      {"http://0999999999999999999/"},
      {"http://foo.0XFfFfFfFfFfFfFfFfFfAcE123"},
      {"http://0000000000000000000000000000000000000127.1/"},
      {"http://0x00000000000000000000000000007f.1/"},
      {"http://127.0.0.1./"},
      {"http://\xf0\x9f\x92\xa9.123/"},
      {"sc://1.2.3.4/"},

      // IPv6.
      {"http://[2001::1]"},
      {"http://2001::1"},
      {"http://[2001::1]:80"},
      {"http://[::127.0.0.1]"},
      {"http://[0:0:0:0:0:0:13.1.68.3]"},
      {"http://[1:0::]"},
      {"http://[0:1:0:1:0:1:0:1]"},
      {"http://[1:0:1:0:1:0:1:0]"},
      {"http://[1:0:0:2::3:0]/"},
      {"http://[0:0:1:0:0:0:0:0]/"},
      {"http://[::1.2.3.4]/"},
      {"http://[::FFFF:1.2.3.4]/"},
      {"http://[]"},
      {"http://[:]"},
      {"http://[0:1:2:3:4:5:6:7:8]"},
      {"https://[0::0::0]"},
      {"https://[0:.0]"},
      {"https://[0:0:]"},
      {"https://[:0:0]"},
      {"https://[0:1:2:3:4:5:6:7.0.0.0.1]"},
      {"https://[0:1.00.0.0.0]"},
      {"https://[0:1.290.0.0.0]"},
      {"https://[0:1.23.23]"},
      {"http://[::127.0.0.0.1]"},
      {"http://[1:2:3:4:5:6:1.2.3.4]"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]"},
      {"http://[12345::]"},
      {"http://[::1]x/"},
      {"http://[::1"},
      {"non-special://[1:2:0:0:5:0:0:0]/"},
      {"non-special://[1:2::3]:80/"},
      {"non-special://[:80/"},
      {"[61:24:74]:98", kHttpBase},
      {"http:[61:27]/:foo", kHttpBase},

  };
  return table;
}

}  // namespace tevani::base::url_diff
