/*
 * Checks how the capture shortcut is read from the text of a settings file. The whole text must be
 * one valid UTF-8 JSON object, and only then is its top-level member looked up, decoded and
 * trimmed. Whatever goes wrong ends in the same empty result, so a caller cannot tell a damaged
 * file from one without a shortcut. One parameterised test runs over a single table.
 */
#include "capture/settings.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tevani::capture {
namespace {

struct Case {
  // Also becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits only.
  const char* name;
  std::string file;
  std::optional<std::string> shortcut;
};

const std::optional<std::string> none;

// The text is trimmed but not checked as a key combination, so "Ctrl+Shift" comes back as it is.
// The NUL cases need explicit lengths because a plain literal would stop at the NUL: the object
// takes 24 bytes, so 25 includes the NUL and 29 also takes in "junk". A fault in an unrelated
// member or after the object discards a good shortcut too.
const Case cases[] = {
    {"PlainValue", R"({"captureShortcut":"Ctrl+Alt+N"})", "Ctrl+Alt+N"},
    {"OtherMembersIgnored", R"({"theme":"dark","captureShortcut":"F9","n":[1,{}]})", "F9"},
    {"WhiteSpaceAroundDocument", "\n\t {\r\n  \"captureShortcut\" : \"F9\"\n}\n ", "F9"},
    {"TrimmedOutsideOnly", R"({"captureShortcut":"  ctrl + alt + n  "})", "ctrl + alt + n"},
    {"TrimsUnicodeWhiteSpace",
     "{\"captureShortcut\":\"\xC2\xA0\xE3\x80\x80"
     "F9\xE2\x80\xA8\"}",
     "F9"},
    {"TrimsEscapedWhiteSpace", R"({"captureShortcut":"\u00a0\t\nF9\u3000\u2029"})", "F9"},
    {"KeepsZeroWidthSpace", R"({"captureShortcut":"\u200bF9"})",
     "\xE2\x80\x8B"
     "F9"},
    {"EscapesDecoded", R"({"captureShortcut":"Ctrl+\u0041\/"})", "Ctrl+A/"},
    {"NonAsciiKept", "{\"captureShortcut\":\"Ctrl+\xC3\xA9\"}", "Ctrl+\xC3\xA9"},
    {"UnparsableAcceleratorStillReturned", R"({"captureShortcut":"Ctrl+Shift"})", "Ctrl+Shift"},
    // The member missing or not a non-empty string.
    {"EmptyObject", "{}", none},
    {"OtherMemberName", R"({"capture_shortcut":"F9"})", none},
    {"MemberNameIsCaseSensitive", R"({"CaptureShortcut":"F9"})", none},
    {"NestedMemberIgnored", R"({"settings":{"captureShortcut":"F9"}})", none},
    {"Null", R"({"captureShortcut":null})", none},
    {"Number", R"({"captureShortcut":120})", none},
    {"True", R"({"captureShortcut":true})", none},
    {"False", R"({"captureShortcut":false})", none},
    {"Array", R"({"captureShortcut":["F9"]})", none},
    {"Object", R"({"captureShortcut":{"key":"F9"}})", none},
    {"EmptyString", R"({"captureShortcut":""})", none},
    {"WhiteSpaceOnly", R"({"captureShortcut":" \t\n "})", none},
    {"UnicodeWhiteSpaceOnly", R"({"captureShortcut":"\u00a0\u3000\u2028"})", none},
    // Not an object.
    {"TopLevelString", R"("F9")", none},
    {"TopLevelArray", R"([{"captureShortcut":"F9"}])", none},
    {"TopLevelNull", "null", none},
    {"TopLevelNumber", "42", none},
    // Not JSON.
    {"EmptyFile", "", none},
    {"WhiteSpaceFile", " \n", none},
    {"Unclosed", R"({"captureShortcut":"F9")", none},
    {"TrailingComma", R"({"captureShortcut":"F9",})", none},
    {"Comment", "// mine\n{\"captureShortcut\":\"F9\"}", none},
    {"SingleQuotes", "{'captureShortcut':'F9'}", none},
    {"TwoValues", R"({"captureShortcut":"F9"} {})", none},
    {"TrailingText", R"({"captureShortcut":"F9"}x)", none},
    {"TrailingNul", std::string("{\"captureShortcut\":\"F9\"}\0", 25), none},
    {"NulThenText", std::string("{\"captureShortcut\":\"F9\"}\0junk", 29), none},
    {"RawControlInString",
     "{\"captureShortcut\":\"F\x01"
     "9\"}",
     none},
    {"LoneSurrogateEscape", R"({"captureShortcut":"F9\ud800"})", none},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"captureShortcut\":\"F9\"}", none},
    // Not UTF-8, wherever the bad bytes are.
    {"BadByteInValue", "{\"captureShortcut\":\"F9\xFF\"}", none},
    {"BadByteElsewhere", "{\"captureShortcut\":\"F9\",\"x\":\"\xC0\xAF\"}", none},
    {"EncodedSurrogate", "{\"captureShortcut\":\"F9\",\"x\":\"\xED\xA0\x80\"}", none},
    {"Latin1File", "{\"captureShortcut\":\"Ctrl+\xE9\"}", none},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Case; it
// makes failures show the case name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfiguredShortcutTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConfiguredShortcutTest, ReadsOnlyANonEmptyStringMember) {
  // Comparing optionals tells nullopt from an empty string, so returning "" for a blank member
  // would fail.
  EXPECT_EQ(configured_shortcut(GetParam().file), GetParam().shortcut);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfiguredShortcutTest, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::capture
