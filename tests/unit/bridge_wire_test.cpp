/*
 * Checks how the bridge turns raw transport input into an InvokeRequest and a Response into an
 * HttpAnswer. The same call arrives in two ways: as an HTTP-like request, whose fields sit in
 * path, headers and body, and as one posted JSON message, which holds them as members. For the
 * first, the method is judged, then the head is read, then the body is read into the request the
 * head produced, and a refusal at one step keeps the later ones from running. Expected failure
 * texts are compared exactly, so rewording one in the bridge means changing it here too. The last
 * part covers the invoke key that both transports carry.
 */
#include "bridge/wire.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/z85.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/names.hpp"

namespace tevani::bridge {
namespace {

using nlohmann::json;
using namespace std::string_literals;

const std::string kKey = "0123456789abcdefghij";
const std::string kOrigin = "http://127.0.0.1:4311";
const std::string kKeyHeader = names::invoke_key_header;
const std::string kCallbackHeader = names::callback_header;
const std::string kErrorHeader = names::error_header;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returns the value of the first entry whose name matches byte for byte, so an answer that spells
// a header in another case counts as lacking it.
std::optional<std::string> header(const HttpAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Browsers drop answers without these, whatever the status.
void expect_cors(const HttpAnswer& answer) {
  EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(answer, "Access-Control-Expose-Headers"), names::response_header);
}

// A complete head that reads without a fault, so that a test can break one part and know the
// failure comes from there. The two ids differ (17 and 18) so that a reader that swaps them is
// caught.
Headers valid_headers() {
  return {{"Content-Type", "application/json"},
          {kKeyHeader, kKey},
          {"Origin", kOrigin},
          {kCallbackHeader, "17"},
          {kErrorHeader, "18"}};
}

// Sets a header (nullopt: removes it), whatever the case of its name.
struct Edit {
  std::string name;
  // An empty string is not the same as nullopt: it leaves the header present with no text, which
  // the reader reports differently from a missing one.
  std::optional<std::string> value;
};

Headers edited(Headers headers, const std::vector<Edit>& edits) {
  for (const auto& edit : edits) {
    // The old entry has to go before the new one is appended. With two entries of one name the
    // reader keeps the first, as the x-extra case below shows, and the edit would have no effect.
    std::erase_if(headers, [&](const auto& h) { return h.first == edit.name; });
    if (edit.value) headers.emplace_back(edit.name, *edit.value);
  }
  return headers;
}

// ---- Custom-scheme transport -------------------------------------------------------

// A whole request read in the bridge's order: the method, the head, then the
// body; the answer the bridge sends when one of them refuses.
std::expected<InvokeRequest, HttpAnswer> read_scheme_request(std::string_view method,
                                                             std::string_view raw_path,
                                                             const Headers& headers, Bytes body) {
  // The method comes first because a preflight carries none of the call headers; reading the head
  // before this would turn it into a 500 for a missing key.
  if (auto answer = answer_to_method(method)) return std::unexpected(std::move(*answer));
  auto call = read_scheme_head(raw_path, headers);
  if (!call) return std::unexpected(unreadable_answer(call.error()));
  // The body step writes the payload into the request that the head step made, using the content
  // type found there, so it cannot run before the head has been accepted.
  if (auto read = read_scheme_body(*call, std::move(body)); !read)
    return std::unexpected(unreadable_answer(read.error()));
  // The request is complete only now, with the payload in place; moving it out avoids copying a
  // large body.
  return std::move(*call);
}

TEST(SchemeRequest, AnswersUnreadableRequestsWithTheFailureText) {
  struct Case {
    std::vector<Edit> edits;
    std::string body;
  };
  // Two texts separate two faults. "must be a string" is for bytes that are not plain readable
  // ASCII, such as \xFF, a line feed or \x7F; "must be a numeric string" is for readable text that
  // is not an unsigned 32-bit decimal number, the empty text included.
  const std::string key_text = kKeyHeader + " header value must be a string";
  const std::string callback_text = kCallbackHeader + " header value must be a string";
  const std::string callback_number = kCallbackHeader + " header value must be a numeric string";
  const std::string error_text = kErrorHeader + " header value must be a string";
  const std::string error_number = kErrorHeader + " header value must be a numeric string";
  // The id limits lie at 32 bits: 4294967296 is 2^32, one more than the largest id, and the long
  // row of nines would not fit into 64 bits either, so a reader that wraps around on overflow
  // fails here. Signs, a leading space, a fraction and a hex prefix are refused rather than
  // skipped or cut off.
  const Case cases[] = {
      {{{"Content-Type", "json"}}, "unknown content type"},
      {{{"Content-Type", "application/"}}, "unknown content type"},
      {{{"Content-Type", "/json"}}, "unknown content type"},
      {{{"Content-Type", "application/json x"}}, "unknown content type"},
      {{{"Content-Type", "application/json; charset"}}, "unknown content type"},
      {{{"Content-Type", "application/json; charset=\"utf-8"}}, "unknown content type"},
      {{{"Content-Type", "appli cation/json"}}, "unknown content type"},
      {{{"Content-Type", ""}}, "unknown content type"},
      {{{"Content-Type", "application/json\x01"}}, "unknown content type"},
      {{{kKeyHeader, std::nullopt}}, "missing " + kKeyHeader + " header"},
      {{{kKeyHeader, "abc\xFF"}}, key_text},
      {{{kKeyHeader, "abc\ndef"}}, key_text},
      {{{"Origin", std::nullopt}}, "missing Origin header"},
      {{{"Origin", "http://\x80.example"}}, "Origin header value must be a string"},
      {{{kCallbackHeader, std::nullopt}}, "missing " + kCallbackHeader + " header"},
      {{{kCallbackHeader, "1\xC3\xA9"}}, callback_text},
      {{{kCallbackHeader, ""}}, callback_number},
      {{{kCallbackHeader, "abc"}}, callback_number},
      {{{kCallbackHeader, "-1"}}, callback_number},
      {{{kCallbackHeader, "+1"}}, callback_number},
      {{{kCallbackHeader, " 1"}}, callback_number},
      {{{kCallbackHeader, "1.0"}}, callback_number},
      {{{kCallbackHeader, "4294967296"}}, callback_number},
      {{{kCallbackHeader, "99999999999999999999999"}}, callback_number},
      {{{kErrorHeader, std::nullopt}}, "missing " + kErrorHeader + " header"},
      {{{kErrorHeader, "\x7F"}}, error_text},
      {{{kErrorHeader, "0x10"}}, error_number},
      {{{kErrorHeader, "4294967296"}}, error_number},
      // Checked in the order above: the first failure is the one reported.
      {{{"Content-Type", "?"}, {kKeyHeader, std::nullopt}}, "unknown content type"},
      {{{kKeyHeader, std::nullopt}, {"Origin", std::nullopt}}, "missing " + kKeyHeader + " header"},
      {{{"Origin", std::nullopt}, {kCallbackHeader, "x"}}, "missing Origin header"},
      {{{kCallbackHeader, "x"}, {kErrorHeader, std::nullopt}}, callback_number},
  };
  for (const auto& c : cases) {
    const auto headers = edited(valid_headers(), c.edits);
    SCOPED_TRACE(c.body);
    // Path, method and body are valid here, so the refusal can come only from the edited headers.
    const auto read =
        read_scheme_request("POST", "/plugin%3Aapp%7Cversion", headers, bytes_of("{}"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 500);
    EXPECT_EQ(read.error().content_type, "text/plain");
    EXPECT_EQ(text_of(read.error().body), c.body);
    expect_cors(read.error());
    // Every header fault is found before the body is looked at.
    const auto head = read_scheme_head("/plugin%3Aapp%7Cversion", headers);
    ASSERT_FALSE(head);
    // Reading the head alone must give the same message as the whole request, which shows that the
    // full read adds no fault of its own ahead of it.
    EXPECT_EQ(head.error().message, c.body);
  }
}

TEST(SchemeRequest, TheHeadCarriesWhatTheKeyCheckAndTheBodyNeed) {
  auto head = read_scheme_head("/plugin%3Aapp%7Cversion", valid_headers());
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->invoke_key, kKey);
  EXPECT_EQ(head->origin, kOrigin);
  // The command is already decoded at this stage: %3A has become ":" and %7C has become "|".
  EXPECT_EQ(head->command, "plugin:app|version");
  EXPECT_EQ(head->callback, 17u);
  EXPECT_EQ(head->error, 18u);
  // The body step reads by the type the head accepted, and reports its own faults.
  auto call = *head;
  ASSERT_TRUE(read_scheme_body(call, bytes_of(R"({"a":1})")));
  // Comparing the variant checks the alternative as well as the value: a payload kept as the raw
  // bytes of the same text would not be equal.
  EXPECT_EQ(call.payload.value, (std::variant<json, Bytes>{json{{"a", 1}}}));
  // A second copy of the accepted head, because the body step changes the request it is given.
  auto broken = *head;
  // The lone brace is a fault because the head said application/json. Without a Content-Type the
  // same byte would be accepted as a raw payload, as a later table shows.
  const auto refused = read_scheme_body(broken, bytes_of("{"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(unreadable_answer(refused.error()).status, 500);
  EXPECT_TRUE(refused.error().message.starts_with("request body is not valid JSON: "));
}

TEST(SchemeRequest, ABodyOverTheLimitIsAnsweredWith413AsAnError) {
  // 64 shifted left by 20 is 64 * 1048576 = 67108864, the number that the text must spell out in
  // plain bytes.
  const auto answer = too_large_answer(std::size_t{64} << 20);
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.content_type, "text/plain");
  EXPECT_EQ(text_of(answer.body), "request body is larger than the limit of 67108864 bytes");
  // The page learns from this header whether the call succeeded, so an answer made without running
  // a command has to carry it too.
  EXPECT_EQ(header(answer, names::response_header), "error");
  expect_cors(answer);
}

TEST(SchemeRequest, AcceptsOnlyPostAndPreflight) {
  struct Case {
    const char* method;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", 405, "only POST and OPTIONS are allowed"},
      {"PUT", 405, "only POST and OPTIONS are allowed"},
      {"post", 405, "only POST and OPTIONS are allowed"},  // methods are case-sensitive
      {"", 405, "only POST and OPTIONS are allowed"},
      {"OPTIONS", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Valid call headers: the method alone decides.
    const auto read = read_scheme_request(c.method, "/x", valid_headers(), bytes_of("{}"));
    // A preflight also lands on the error side, although its status is 200: the error type means
    // "answer this now", not "something failed", and there is no call to hand on.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, c.status);
    EXPECT_EQ(text_of(read.error().body), c.body);
    expect_cors(read.error());
    if (c.status == 405) {
      EXPECT_EQ(read.error().content_type, "text/plain");
    } else {
      // Before a call with custom headers, a browser asks in a preflight whether they may be sent,
      // and without this permission the POST would not follow.
      EXPECT_EQ(header(read.error(), "Access-Control-Allow-Headers"), "*");
    }
  }
}

// An empty optional means that the method needs no answer of its own and reading goes on with the
// head.
TEST(SchemeRequest, APostIsReadAsACall) { EXPECT_FALSE(answer_to_method("POST")); }

TEST(SchemeRequest, PreflightNeedsNoCallHeaders) {
  // With no headers at all the head would be refused for its missing key, so a 200 proves that the
  // head was not read.
  const auto read = read_scheme_request("OPTIONS", "/x", {}, {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().status, 200);
}

TEST(SchemeRequest, DecodesTheCommandFromThePath) {
  struct Case {
    std::string path;
    std::string command;
  };
  // Three steps show in these rows: one leading "/" is dropped, percent escapes are decoded once,
  // and the resulting bytes are repaired to UTF-8. In "/%C3%28" the byte C3 opens a two-byte
  // sequence that 28 cannot continue, so C3 alone is replaced and "(" survives. F0 9F 98 is a
  // valid start cut short and gives one replacement, while 80 may not follow E0 and so E0 80 80
  // gives three. The literal with "b" is split because "b" would otherwise be read as part of the
  // hex escape.
  const Case cases[] = {
      {"/plugin%3Aapp%7Cversion", "plugin:app|version"},
      {"/plugin%3aevent%7clisten", "plugin:event|listen"},
      {"/plugin:window|inner_size", "plugin:window|inner_size"},
      {"/%2Fx", "/x"},  // only the path's own "/" is dropped
      {"//x", "/x"},
      {"x", "x"},
      {"/", ""},
      {"", ""},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/caf\xC3\xA9", "caf\xC3\xA9"},
      {"/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"/100%", "100%"},  // broken escapes stay as they are
      {"/%zz%4", "%zz%4"},
      // Invalid UTF-8: each maximal invalid subsequence becomes one U+FFFD.
      {"/a%FFb", "a\uFFFDb"},
      {"/a\xFF"
       "b",
       "a\uFFFDb"},
      {"/%C3", "\uFFFD"},
      {"/%C3%28", "\uFFFD("},
      {"/%C0%AF", "\uFFFD\uFFFD"},                    // overlong "/"
      {"/%E0%80%80", "\uFFFD\uFFFD\uFFFD"},           // overlong NUL
      {"/%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},           // surrogate
      {"/%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"/%F0%9F%98x", "\uFFFDx"},                     // truncated four-byte sequence
      {"/%E2%82", "\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto read = read_scheme_request("POST", c.path, valid_headers(), bytes_of("{}"));
    // Even a badly encoded path is read rather than refused; an odd or empty command is left for
    // later steps to deal with.
    ASSERT_TRUE(read) << text_of(read.error().body);
    EXPECT_EQ(read->command, c.command);
  }
}

TEST(SchemeRequest, ReadsTheBodyByContentType) {
  struct Case {
    std::optional<std::string> content_type;  // nullopt: no Content-Type header
    std::string body;
    std::variant<json, Bytes> payload;
  };
  // The s suffix keeps the leading NUL and gives three bytes; a plain literal would convert to an
  // empty string.
  const std::string raw = "\x00\x01\xFF"s;
  // Three rules are at work. A JSON type makes the body parse as JSON, with an empty body standing
  // for an empty object. Another type keeps the bytes untouched, even if they look like JSON. With
  // no type, JSON is tried first and the raw bytes are the fallback, so "{" is a fault under
  // application/json but a one-byte payload here. Type names match in any case, and parameters
  // after ";" do not change the choice.
  const Case cases[] = {
      {"application/json", R"({"a":[1,"b"]})", json{{"a", {1, "b"}}}},
      {"Application/JSON; charset=UTF-8", "[1,2]", json{1, 2}},
      {"application/json;charset=\"utf-8\";;", "null", json(nullptr)},
      {" application/json ", "\"x\"", json("x")},
      {"application/json", "", json::object()},  // a call without arguments
      {"application/octet-stream", raw, bytes_of(raw)},
      {"application/octet-stream", R"({"a":1})", bytes_of(R"({"a":1})")},
      {"application/octet-stream", "", Bytes{}},
      {"text/plain", "hello", bytes_of("hello")},
      {"text/plain", "", Bytes{}},
      {"image/png;q=1", "{}", bytes_of("{}")},
      {std::nullopt, R"({"a":1})", json{{"a", 1}}},
      {std::nullopt, "", json::object()},
      {std::nullopt, raw, bytes_of(raw)},
      {std::nullopt, "{", bytes_of("{")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " / " + c.body);
    // A nullopt content type removes the header altogether, which takes a different path from an
    // unknown or empty value.
    const auto headers = edited(valid_headers(), {{"Content-Type", c.content_type}});
    const auto read = read_scheme_request("POST", "/x", headers, bytes_of(c.body));
    ASSERT_TRUE(read) << text_of(read.error().body);
    EXPECT_EQ(read->payload.value, c.payload);
  }
}

TEST(SchemeRequest, RefusesJsonBodiesThatDoNotParseOrNestTooDeep) {
  struct Case {
    std::string body;
    std::string text;
    bool detail_follows;  // the parser's description of the fault comes after the text
  };
  const std::string deep_ok(kMaxJsonDepth, '[');
  // One level more than allowed. The case below closes each bracket, so depth is its only fault,
  // not an unclosed array.
  const std::string too_deep(kMaxJsonDepth + 1, '[');
  const Case cases[] = {
      {"{", "request body is not valid JSON: ", true},
      {"{\"a\":1} x", "request body is not valid JSON: ", true},
      {"\"\xFF\"", "request body is not valid JSON: ", true},
      {too_deep + std::string(kMaxJsonDepth + 1, ']'),
       "request body is not valid JSON: nests deeper than 512 levels", false},
  };
  for (const auto& c : cases) {
    // The trace is cut short so that a failure does not print hundreds of brackets.
    SCOPED_TRACE(c.body.substr(0, 20));
    const auto read = read_scheme_request("POST", "/x", valid_headers(), bytes_of(c.body));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 500);
    const auto text = text_of(read.error().body);
    if (c.detail_follows) {
      // The parser's own wording is not pinned down, only that something follows the prefix.
      EXPECT_TRUE(text.starts_with(c.text) && text.size() > c.text.size()) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
  // Brackets inside strings do not count.
  const auto in_string =
      read_scheme_request("POST", "/x", valid_headers(), bytes_of("[\"" + too_deep + "\\\"\"]"));
  // The real depth here is one. The escaped quote after the brackets must not be taken for the end
  // of the string, or a depth count would go wrong from there on.
  EXPECT_TRUE(in_string);
  const auto at_limit = read_scheme_request("POST", "/x", valid_headers(),
                                            bytes_of(deep_ok + std::string(kMaxJsonDepth, ']')));
  // The limit is inclusive: exactly kMaxJsonDepth levels still parse.
  EXPECT_TRUE(at_limit);
}

// Bodies are read quickly where that reads exactly what the general JSON
// library reads; each number keeps the kind that callers check.
TEST(SchemeRequest, ReadsEveryValueAsTheGeneralJsonLibraryDoes) {
  // One mebibyte of text, so that a large payload is compared as well as the short ones.
  const std::string long_text(std::size_t{1} << 20, 'n');
  // The numbers sit on the edges where the kind changes. 18446744073709551615 is the largest
  // unsigned 64-bit value and the next one becomes floating point; -9223372036854775808 is the
  // smallest signed one, with the same step below it. 1e-400 is too small for a double and reads
  // as zero. "-0" is a signed integer while "0" is unsigned. For the repeated member "a" the later
  // value, 2, stays.
  const std::string bodies[] = {
      R"([0, -0, -1, 7, 1.5, -0.0, 1e-400, 18446744073709551615, 18446744073709551616])",
      R"([-9223372036854775808, -9223372036854775809, 123456789012345678901234567890])",
      R"({"id": -0})",
      R"({"a": 1, "a": 2, "b": {"a": [true, false, null]}})",
      R"(["\ud83d\ude00", "\u00e9\t\"\\/", "2026-01-02", "x-0"])",
      R"({"event": "bench", "payload": ")" + long_text + R"("})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    const auto read = read_scheme_request("POST", "/x", valid_headers(), bytes_of(body));
    ASSERT_TRUE(read) << text_of(read.error().body);
    const json& value = std::get<json>(read->payload.value);
    const json expected = json::parse(body);
    EXPECT_EQ(value.dump(), expected.dump());
    // The kinds, which == does not tell apart for equal numbers.
    std::function<void(const json&, const json&)> same_kinds = [&](const json& a, const json& b) {
      // A fatal assertion leaves only this call of the lambda, so after a mismatch in one element
      // its siblings are still compared.
      ASSERT_EQ(a.type(), b.type()) << a.dump() << " vs " << b.dump();
      if (a.is_structured()) {
        ASSERT_EQ(a.size(), b.size());
        // Both iterators advance together, which is sound because the sizes were just found equal;
        // the dumps compared earlier cover the member names.
        for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other)
          same_kinds(*it, *other);
      }
    };
    same_kinds(value, expected);
  }
}

TEST(SchemeRequest, ReadsIdsKeyOriginAndHeaders) {
  // Mixed spellings check that lookup ignores case. 4294967295 is the largest id, and "007" has to
  // read as decimal 7, so leading zeros are allowed. Where two names differ only in case, the
  // first one is kept.
  const Headers headers = {
      {"content-type", "application/json"},
      {"quill-invoke-key", kKey},  // names in any case
      {"ORIGIN", kOrigin},
      {kCallbackHeader, "4294967295"},
      {kErrorHeader, "007"},
      {names::channel_header, "42"},
      {"X-Extra", "first"},
      {"x-extra", "second"},
  };
  const auto read = read_scheme_request("POST", "/x", headers, bytes_of("{}"));
  ASSERT_TRUE(read) << text_of(read.error().body);
  EXPECT_EQ(read->callback, 4294967295u);
  EXPECT_EQ(read->error, 7u);
  EXPECT_EQ(read->invoke_key, kKey);
  EXPECT_EQ(read->origin, kOrigin);
  // This transport has no options member, so the field stays null.
  EXPECT_TRUE(read->options.is_null());
  std::string channel_name = names::channel_header;
  // Headers are stored under lower-case names, so the expected key is lowered as well. The cast to
  // unsigned char is needed because std::tolower is undefined for negative values, which a plain
  // char can hold.
  for (char& ch : channel_name)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(read->headers.contains(channel_name));
  EXPECT_EQ(read->headers.at(channel_name), "42");
  EXPECT_EQ(read->headers.at("x-extra"), "first");
}

TEST(SchemeAnswer, CarriesKindTypeAndBody) {
  struct Case {
    Response response;
    const char* kind;
    const char* content_type;
    std::string body;
  };
  // The type of the answer follows from the alternative the payload holds: JSON is dumped as
  // application/json and bytes go out unchanged as application/octet-stream, whether or not the
  // command succeeded.
  const Case cases[] = {
      {{true, json{{"width", 800}}}, "ok", "application/json", R"({"width":800})"},
      {{true, json(nullptr)}, "ok", "application/json", "null"},
      {{false, json("Command plugin:x|y not found")},
       "error",
       "application/json",
       R"("Command plugin:x|y not found")"},
      {{true, bytes_of("\x00\xFF"s)}, "ok", "application/octet-stream", "\x00\xFF"s},
      {{false, Bytes{}}, "error", "application/octet-stream", ""},
      // A result string that is not UTF-8 is repaired rather than thrown on.
      {{true, json("a\xFF")}, "ok", "application/json", "\"a\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto answer = scheme_answer(c.response);
    // A failed command is still a delivered answer with status 200; only the response header says
    // "error". Other statuses are for requests that did not become a call.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, c.content_type);
    EXPECT_EQ(text_of(answer.body), c.body);
    EXPECT_EQ(header(answer, names::response_header), c.kind);
    expect_cors(answer);
  }
}

// ---- Message-handler transport -----------------------------------------------------

const std::string kPage = "https://thequill.app/notes/1";

// The posted counterpart of valid_headers(): the invoke key is a member here instead of a header,
// and the ids are JSON numbers instead of text.
json valid_message() {
  return {{"cmd", "plugin:app|version"}, {"callback", 17},     {"error", 18},
          {"payload", {{"a", 1}}},       {"options", nullptr}, {names::invoke_key_field, kKey}};
}

TEST(PostedMessage, ReadsEveryMember) {
  auto message = valid_message();
  // The two ids take the ends of the allowed range, 2^32 - 1 and 0, so zero is a valid id and not
  // a sign of a missing one.
  message["callback"] = 4294967295u;
  message["error"] = 0;
  message["options"] = {{"headers", {{"Quill-Channel-Id", "7"}, {"X-A", "b"}}},
                        {"customProtocolIpcBlocked", true}};
  message["extra"] = "ignored";
  const auto read = read_posted_message(message.dump(), kPage);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->command, "plugin:app|version");
  EXPECT_EQ(read->callback, 4294967295u);
  EXPECT_EQ(read->error, 0u);
  EXPECT_EQ(read->payload.value, (std::variant<json, Bytes>{json{{"a", 1}}}));
  // The options are kept whole and unchanged, headers included; only the separate headers map gets
  // lower-case names.
  EXPECT_EQ(read->options, message["options"]);
  EXPECT_EQ(read->invoke_key, kKey);
  // The origin is the page address passed in beside the text, not something the message says about
  // itself.
  EXPECT_EQ(read->origin, kPage);
  const std::map<std::string, std::string> headers = {{"quill-channel-id", "7"}, {"x-a", "b"}};
  EXPECT_EQ(read->headers, headers);
}

TEST(PostedMessage, FillsInOptionalMembers) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    json payload;
    json options;
  };
  // Missing and null differ for the payload: a missing one becomes an empty object, a null one
  // stays null. For options both end as null. An options object with no headers, or with null
  // ones, is valid and leaves the headers map empty.
  const Case cases[] = {
      {"no payload", [](json& m) { m.erase("payload"); }, json::object(), nullptr},
      {"null payload", [](json& m) { m["payload"] = nullptr; }, nullptr, nullptr},
      {"array payload", [](json& m) { m["payload"] = {1, 2}; }, json{1, 2}, nullptr},
      {"no options", [](json& m) { m.erase("options"); }, json{{"a", 1}}, nullptr},
      {"options without headers", [](json& m) { m["options"] = json::object(); }, json{{"a", 1}},
       json::object()},
      {"null headers", [](json& m) { m["options"] = {{"headers", nullptr}}; }, json{{"a", 1}},
       json{{"headers", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = valid_message();
    c.edit(message);
    const auto read = read_posted_message(message.dump(), kPage);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(std::get<json>(read->payload.value), c.payload);
    EXPECT_EQ(read->options, c.options);
    EXPECT_TRUE(read->headers.empty());
  }
}

TEST(PostedMessage, NamesWhatIsWrong) {
  struct Case {
    std::string text;  // empty: valid_message() after edit
    std::function<void(json&)> edit;
    std::string error;
  };
  const std::string key = names::invoke_key_field;
  const std::string not_id = " must be an unsigned 32-bit integer";
  // The returned editor runs later, in the loop, so it holds its own copy of the value. It keeps
  // only the pointer to the member name, which therefore has to outlive the table, as the literals
  // and the name constant do.
  const auto set = [](const char* member, const json& value) {
    return [member, value](json& m) { m[member] = value; };
  };
  const auto drop = [](const std::string& member) {
    return [member](json& m) { m.erase(member); };
  };
  // Ids have to be JSON integers from 0 to 4294967295: 1.5, "1" and true are refused instead of
  // converted. An empty array is not accepted in place of an empty object for the options or their
  // headers.
  const Case cases[] = {
      {"[]", {}, "message must be a JSON object"},
      {"\"cmd\"", {}, "message must be a JSON object"},
      {"", drop("cmd"), R"(message member "cmd" is missing)"},
      {"", set("cmd", 5), R"(message member "cmd" must be a string)"},
      {"", set("cmd", nullptr), R"(message member "cmd" must be a string)"},
      {"", drop("callback"), R"(message member "callback" is missing)"},
      {"", set("callback", -1), R"(message member "callback")" + not_id},
      {"", set("callback", 4294967296u), R"(message member "callback")" + not_id},
      {"", set("callback", 1.5), R"(message member "callback")" + not_id},
      {"", set("callback", "1"), R"(message member "callback")" + not_id},
      {"", drop("error"), R"(message member "error" is missing)"},
      {"", set("error", true), R"(message member "error")" + not_id},
      {"", drop(key), "message member \"" + key + "\" is missing"},
      {"", set(names::invoke_key_field, 1), "message member \"" + key + "\" must be a string"},
      {"", set("options", 1), R"(message member "options" must be an object or null)"},
      {"", set("options", json::array()), R"(message member "options" must be an object or null)"},
      {"", set("options", {{"headers", json::array()}}),
       R"(message member "options.headers" must be an object of strings)"},
      {"", set("options", {{"headers", {{"a", 1}}}}),
       R"(message member "options.headers" must be an object of strings)"},
      {"", set("options", {{"customProtocolIpcBlocked", "yes"}}),
       R"(message member "options.customProtocolIpcBlocked" must be a boolean)"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // Rows with their own text leave the editor empty, and calling an empty std::function throws,
    // so it is run only for rows without text.
    if (text.empty()) {
      auto message = valid_message();
      c.edit(message);
      text = message.dump();
    }
    SCOPED_TRACE(text);
    const auto read = read_posted_message(text, kPage);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(PostedMessage, RefusesTextThatIsNotJson) {
  // Unlike an empty scheme body, an empty message is a fault, since there would be no command in
  // it. The row of brackets is both unclosed and too deep; either reason comes after the same
  // prefix.
  const std::string cases[] = {
      "", "{", "{\"cmd\":", "not json", "{} {}", std::string(kMaxJsonDepth + 1, '[')};
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    const auto read = read_posted_message(text, kPage);
    ASSERT_FALSE(read);
    const auto& reason = read.error().message;
    EXPECT_TRUE(reason.starts_with("message is not valid JSON: ")) << reason;
    // The library starts its exception texts with a tag that contains "json.exception"; the reason
    // must come without it.
    EXPECT_EQ(reason.find("json.exception"), std::string::npos) << reason;
  }
}

// ---- Invoke key --------------------------------------------------------------------

TEST(InvokeKey, IsTwentyZ85CharactersOfFreshRandomness) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto key = new_invoke_key();
    // Z85 writes each 4 bytes as 5 characters, so 16 random bytes give 16 / 4 * 5 = 20 characters
    // without padding.
    ASSERT_EQ(key.size(), 20u);
    const auto raw = base::z85_decode(key);
    ASSERT_TRUE(raw) << key;
    EXPECT_EQ(raw->size(), 16u);
    seen.insert(key);
  }
  // The set drops duplicates, so 64 entries mean that no key came twice. With 128 random bits a
  // chance repeat is too unlikely to make this test fail now and then.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(InvokeKey, MatchesOnlyTheSameKey) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // The keys differ at either end or in length only, which catches a comparison that stops early
  // or looks only at the shorter length. Two empty keys are equal: the function compares and sets
  // no length of its own.
  const Case cases[] = {
      {kKey, kKey, true},
      {kKey, "0123456789abcdefghiJ", false},  // last character
      {kKey, "x123456789abcdefghij", false},  // first character
      {kKey, kKey.substr(0, 19), false},      // a prefix
      {kKey, kKey + "k", false},
      {kKey, "", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(same_key(c.a, c.b), c.same);
    // The swapped order puts the shorter key on the other side, so a prefix must fail whichever
    // argument it is.
    EXPECT_EQ(same_key(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace tevani::bridge
