/*
 * Turns a call from either transport into an InvokeRequest and builds the HTTP answers. A scheme
 * request passes through answer_to_method, read_scheme_head and read_scheme_body in that order;
 * the last step relies on the lower-cased headers that the head step stored in the request. A
 * posted message is read in one go by read_posted_message. Both transports parse JSON through
 * parse_json, so the same depth limit holds for each. Failures travel as Result error texts, which
 * unreadable_answer turns into a 500 for the scheme transport.
 */
#include "bridge/wire.hpp"

#include <cstddef>
#include <limits>
#include <optional>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "bridge/json_reader.hpp"
#include "bridge/names.hpp"

namespace tevani::bridge {
namespace {

using base::fail;
using base::Result;
using nlohmann::json;

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";

// Converts ASCII letters only, so the result does not depend on the locale and bytes of non-ASCII
// characters stay as they are.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = lower(ch);
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first header of that name; names are case-insensitive.
const std::string* find_header(const Headers& headers, std::string_view name) {
  // The result points into `headers`, so it is usable only while that vector is alive and
  // unchanged.
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

// A header value is text when it holds only visible ASCII, spaces and tabs.
bool is_text(std::string_view value) {
  for (char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    // DEL (0x7F) and the bytes of non-ASCII characters all lie above 0x7E. An empty value passes.
    if ((b < 0x20 && b != '\t') || b > 0x7E) return false;
  }
  return true;
}

// Digits only: a sign or a space gives nullopt, while leading zeros are accepted, so "007" is 7.
std::optional<std::uint32_t> decimal_id(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Tested after each digit, so `value` enters a round at no more than 4294967295 and ten times
    // that plus 9 fits in 64 bits. "4294967295" is accepted, "4294967296" is not.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// ---- Media types: type "/" subtype *( OWS ";" OWS [ name "=" value ] ) --------------

bool is_token_char(char ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// A single forward pass in which pos_ is the only state. essence() uses the text up, so a parser
// serves one call, and the text must outlive it because only a view is held. ` Text/HTML;
// charset="a;b"` gives "text/html": the quoted ';' does not end the parameter.
class MediaTypeParser {
 public:
  explicit MediaTypeParser(std::string_view text) : text_(text) {}

  // The lower-cased "type/subtype", or nullopt when the text is not a media type.
  std::optional<std::string> essence() {
    skip_space();
    const auto type = token();
    if (type.empty() || !take('/')) return std::nullopt;
    const auto subtype = token();
    if (subtype.empty()) return std::nullopt;
    for (;;) {
      skip_space();
      if (at_end()) break;
      if (!take(';')) return std::nullopt;
      skip_space();
      // `continue` leaves a second ';' unread for the next round to take, so "text/plain;;" is
      // accepted.
      if (at_end() || peek() == ';') continue;  // empty parameters are tolerated
      // No space may surround '=': in "charset = utf-8" the token stops at the space and take('=')
      // fails.
      if (token().empty() || !take('=') || !parameter_value()) return std::nullopt;
    }
    return lowered(type) + "/" + lowered(subtype);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Callers must rule out at_end() first; there is no bounds check here.
  char peek() const { return text_[pos_]; }
  bool take(char ch) {
    if (at_end() || peek() != ch) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  // May return an empty view without moving pos_; the callers decide whether that is an error.
  std::string_view token() {
    const auto start = pos_;
    while (!at_end() && is_token_char(peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // A token or a quoted string (backslash escapes the next character).
  bool parameter_value() {
    // An unquoted value needs at least one character, but a quoted one may be empty: `a=""` passes
    // and `a=` does not.
    if (!take('"')) return !token().empty();
    while (!at_end()) {
      const char ch = text_[pos_++];
      if (ch == '"') return true;
      if (ch == '\\') {
        if (at_end()) return false;
        ++pos_;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- Text and JSON -----------------------------------------------------------------

// Bracket depth outside strings; meaningful for valid JSON, harmless otherwise.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets inside strings must not count, and an escaped quote must not end a string, or text
  // such as "\"[[" would distort the depth.
  for (char ch : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        in_string = false;
      }
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      // 512 open brackets pass and the 513th is refused at once, without scanning the rest.
      if (++depth > kMaxJsonDepth) return true;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return false;
}

struct ParsedJson {
  json value;
  std::string error;  // empty on success
};

// The depth scan goes first, so no json value deeper than the limit is ever built.
ParsedJson parse_json(std::string_view text) {
  if (nests_too_deep(text)) {
    return {nullptr, "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
  }
  // No value from the quick reader is not yet an error: json::parse then decides and supplies the
  // error text.
  if (auto quick = read_json_quickly(text)) return {std::move(*quick), {}};
  try {
    return {json::parse(text), {}};
  } catch (const json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    if (const auto tag_end = what.find("] ");
        !what.empty() && what.front() == '[' && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    // `what` views text owned by the exception, so it is copied before the handler ends.
    return {nullptr, std::string(what)};
  }
}

// Borrows the storage of `bytes`; the view must not be used once the vector has been moved from or
// changed.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- Answers -----------------------------------------------------------------------

Headers cors_headers() {
  // Browsers hide non-standard response headers from scripts of another origin unless they are
  // exposed, so without the second entry a page could not read the response kind.
  return {{"Access-Control-Allow-Origin", "*"},
          {"Access-Control-Expose-Headers", names::response_header}};
}

HttpAnswer preflight_answer() {
  // A browser sends custom request headers across origins only if the pre-flight answer allows
  // them, hence the extra entry that other answers do not carry.
  HttpAnswer answer{200, "", {}, {{"Access-Control-Allow-Headers", "*"}}};
  for (auto& header : cors_headers()) answer.headers.push_back(std::move(header));
  return answer;
}

std::string missing_header(std::string_view name) {
  return "missing " + std::string(name) + " header";
}

// One required id header, or the failure text.
Result<std::uint32_t> id_header(const Headers& headers, std::string_view name) {
  const auto* value = find_header(headers, name);
  if (!value) return fail(missing_header(name));
  if (!is_text(*value)) return fail(std::string(name) + " header value must be a string");
  const auto id = decimal_id(*value);
  if (!id) return fail(std::string(name) + " header value must be a numeric string");
  return *id;
}

// The payload by Content-Type (already checked to be a media type, or absent).
Result<Payload> read_body(const std::optional<std::string>& type, Bytes body) {
  // An empty body carries no arguments; the page sends one for a call without any.
  if (body.empty() && (!type || type == kJsonType)) return Payload{json::object()};
  // An absent type compares unequal to any text, so it falls through to the untyped case below.
  if (type == kJsonType) {
    auto parsed = parse_json(as_text(body));
    if (!parsed.error.empty()) return fail("request body is not valid JSON: " + parsed.error);
    return Payload{std::move(parsed.value)};
  }
  if (!type) {
    // No declared type: JSON when it reads as JSON, bytes otherwise.
    auto parsed = parse_json(as_text(body));
    // parse_json only viewed the body, so on failure it is still whole and can be moved out below.
    // An untyped `12` becomes a JSON number and `hello` stays bytes, as does JSON that nests too
    // deep.
    if (parsed.error.empty()) return Payload{std::move(parsed.value)};
  }
  return Payload{std::move(body)};
}

// ---- Posted messages ---------------------------------------------------------------

std::string member_error(std::string_view name, std::string_view problem) {
  return "message member \"" + std::string(name) + "\" " + std::string(problem);
}

Result<std::uint32_t> id_member(const json& message, std::string_view name) {
  const auto it = message.find(name);
  if (it == message.end()) return fail(member_error(name, "is missing"));
  // -1, 1.5 and the string "7" fail the type test, which must come first because get() throws on a
  // value that is not a number. The range is tested on the 64-bit value, since converting straight
  // to 32 bits would silently cut it.
  if (!it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(member_error(name, "must be an unsigned 32-bit integer"));
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// Checks options and collects its headers.
Result<void> read_options(const json& options, std::map<std::string, std::string>& headers) {
  if (options.is_null()) return {};
  if (!options.is_object()) return fail(member_error("options", "must be an object or null"));
  if (const auto blocked = options.find("customProtocolIpcBlocked");
      blocked != options.end() && !blocked->is_boolean()) {
    return fail(member_error("options.customProtocolIpcBlocked", "must be a boolean"));
  }
  const auto extra = options.find("headers");
  // Null headers count as absent, just as null options do.
  if (extra == options.end() || extra->is_null()) return {};
  const auto not_strings = [] {
    return fail(member_error("options.headers", "must be an object of strings"));
  };
  if (!extra->is_object()) return not_strings();
  for (const auto& [name, value] : extra->items()) {
    if (!value.is_string()) return not_strings();
    // Names that differ only in case fall together, and the first one visited stays. The json
    // object iterates in sorted order with capitals first, so "X-A" wins over "x-a" wherever they
    // stood in the message.
    headers.try_emplace(lowered(name), value.get<std::string>());
  }
  return {};
}

}  // namespace

// The comparison is case-sensitive, so "post" gets the 405. nullopt means the request is a call
// and reading goes on.
std::optional<HttpAnswer> answer_to_method(std::string_view method) {
  if (method == "OPTIONS") return preflight_answer();
  if (method != "POST") return plain_answer(405, "only POST and OPTIONS are allowed");
  return std::nullopt;
}

Result<InvokeRequest> read_scheme_head(std::string_view raw_path, const Headers& headers) {
  // Checked here although only the body step uses it, so an unusable type is refused before the
  // body is read. The header may be missing.
  if (const auto* value = find_header(headers, "Content-Type")) {
    if (!is_text(*value) || !MediaTypeParser(*value).essence()) return fail("unknown content type");
  }

  InvokeRequest request;
  const auto* key = find_header(headers, names::invoke_key_header);
  if (!key) return fail(missing_header(names::invoke_key_header));
  if (!is_text(*key))
    return fail(std::string(names::invoke_key_header) + " header value must be a string");
  // The key is taken over as it stands; nothing here compares it with an expected one.
  request.invoke_key = *key;

  const auto* origin = find_header(headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_text(*origin)) return fail("Origin header value must be a string");
  request.origin = *origin;

  auto callback = id_header(headers, names::callback_header);
  if (!callback) return std::unexpected(std::move(callback.error()));
  request.callback = *callback;
  auto error = id_header(headers, names::error_header);
  if (!error) return std::unexpected(std::move(error.error()));
  request.error = *error;

  // The "/" is the path's own; a "/" inside the name arrives as %2F.
  if (raw_path.starts_with('/')) raw_path.remove_prefix(1);
  // Decoding comes first because escapes can produce invalid UTF-8, which the second call then
  // replaces. "/a%2Fb" becomes "a/b"; only one leading slash has been dropped, so "//a" becomes
  // "/a".
  request.command = base::sanitize_utf8(base::percent_decode(raw_path));
  // try_emplace keeps the first of repeated names, as find_header does, so the body step sees the
  // same Content-Type that was checked above.
  for (const auto& [name, value] : headers) request.headers.try_emplace(lowered(name), value);
  return request;
}

Result<void> read_scheme_body(InvokeRequest& request, Bytes body) {
  std::optional<std::string> content_type;
  // The lower-case key matches how read_scheme_head stored the names; `request` has to come from
  // there.
  if (const auto found = request.headers.find("content-type"); found != request.headers.end()) {
    content_type = is_text(found->second) ? MediaTypeParser(found->second).essence() : std::nullopt;
    // A type that fails to parse must not pass for an absent one, because read_body would then
    // guess between JSON and bytes.
    if (!content_type) return fail("unknown content type");
  }
  auto payload = read_body(content_type, std::move(body));
  if (!payload) return std::unexpected(std::move(payload.error()));
  request.payload = std::move(*payload);
  return {};
}

HttpAnswer unreadable_answer(const base::Error& error) { return plain_answer(500, error.message); }

Result<InvokeRequest> read_posted_message(std::string_view text, std::string page_url) {
  auto parsed = parse_json(text);
  if (!parsed.error.empty()) return fail("message is not valid JSON: " + parsed.error);
  // A reference into `parsed`; options and payload are moved out of it below rather than copied.
  json& message = parsed.value;
  if (!message.is_object()) return fail("message must be a JSON object");

  InvokeRequest request;
  const auto cmd = message.find("cmd");
  if (cmd == message.end()) return fail(member_error("cmd", "is missing"));
  if (!cmd->is_string()) return fail(member_error("cmd", "must be a string"));
  // Taken literally, with no percent-decoding: "a%2Fb" stays as it is here, unlike in a scheme
  // path.
  request.command = cmd->get<std::string>();

  auto callback = id_member(message, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  request.callback = *callback;
  auto error = id_member(message, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  request.error = *error;

  const auto key = message.find(names::invoke_key_field);
  if (key == message.end()) return fail(member_error(names::invoke_key_field, "is missing"));
  if (!key->is_string()) return fail(member_error(names::invoke_key_field, "must be a string"));
  request.invoke_key = key->get<std::string>();

  if (const auto options = message.find("options"); options != message.end()) {
    // The headers are collected before `options` is moved, since the move leaves the member in
    // `message` null.
    if (auto read = read_options(*options, request.headers); !read)
      return std::unexpected(std::move(read.error()));
    request.options = std::move(*options);
  }
  const auto payload = message.find("payload");
  // A missing payload becomes {}, while an explicit null stays null.
  request.payload.value = payload == message.end() ? json::object() : std::move(*payload);
  request.origin = std::move(page_url);
  return request;
}

HttpAnswer scheme_answer(const Response& response) {
  // The status stays 200 even when response.ok is false; the response header alone tells the page
  // about the failure.
  HttpAnswer answer;
  if (const auto* value = std::get_if<nlohmann::json>(&response.body)) {
    // Invalid UTF-8 in a result string must not turn into an exception here.
    const auto text = value->dump(-1, ' ', false, json::error_handler_t::replace);
    answer.content_type = kJsonType;
    answer.body.assign(text.begin(), text.end());
  } else {
    answer.content_type = kBytesType;
    answer.body = std::get<Bytes>(response.body);
  }
  answer.headers.emplace_back(names::response_header, response.ok ? "ok" : "error");
  for (auto& header : cors_headers()) answer.headers.push_back(std::move(header));
  return answer;
}

HttpAnswer too_large_answer(std::size_t limit) {
  HttpAnswer answer = plain_answer(
      413, "request body is larger than the limit of " + std::to_string(limit) + " bytes");
  // plain_answer sets only the access-control headers, so the response kind is added here.
  answer.headers.emplace_back(names::response_header, "error");
  return answer;
}

HttpAnswer plain_answer(int status, std::string_view text) {
  return {status, "text/plain", Bytes(text.begin(), text.end()), cors_headers()};
}

}  // namespace tevani::bridge
