// Reading one bridge call from either transport, and the HTTP answers of the
// custom-scheme transport. Free of std::expected so that the fuzz build (clang
// 14, which cannot compile <expected>) can use it; the rest of the shell uses
// bridge/request.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tevani::bridge {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Payload {
  std::variant<nlohmann::json, Bytes> value;
};

struct InvokeRequest {
  std::string command;  // percent-decoded, leading "/" dropped; invalid UTF-8 -> U+FFFD
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Payload payload;
  nlohmann::json options;  // object or null: headers, customProtocolIpcBlocked
  std::string invoke_key;
  // Scheme transport: the Origin header; message transport: the posting page's URL.
  std::string origin;
  // Lower-cased names. Scheme transport: the request headers; message
  // transport: options.headers. The first of repeated names wins.
  std::map<std::string, std::string> headers;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;  // empty: no body type (pre-flight answer)
  Bytes body;
  Headers headers;
};

struct Response {
  bool ok = true;
  std::variant<nlohmann::json, Bytes> body;
};

// Payloads nesting deeper than this are refused at the door: later steps
// copy and serialise them recursively.
inline constexpr int kMaxJsonDepth = 512;

// The call, or the answer to send instead of processing it. Alternative 1 is
// always an error answer.
using SchemeRead = std::variant<InvokeRequest, HttpAnswer>;
SchemeRead scheme_request_or_answer(std::string_view method, std::string_view raw_path,
                                    const Headers& headers, Bytes body);

// The same in two steps, so that nothing of the body is read before the
// invoke key has been checked: first the call as the method, path and headers
// tell it (its payload still empty), or the answer to send instead ...
SchemeRead scheme_head_or_answer(std::string_view method, std::string_view raw_path,
                                 const Headers& headers);
// ... then its payload from the body, by the Content-Type the first step
// accepted; the 500 answer when the body cannot be read as that type.
std::optional<HttpAnswer> read_scheme_payload(InvokeRequest& request, Bytes body);

// Status 413 for a body over `limit` bytes, with the same headers as every
// answer (access control, and the response kind "error").
HttpAnswer too_large_answer(std::size_t limit);

// The call, or the text to report in the page's console.
using MessageRead = std::variant<InvokeRequest, std::string>;
MessageRead posted_message_or_error(std::string_view text, std::string page_url);

// Status 200 with the response kind and Content-Type of the body.
HttpAnswer scheme_answer(const Response&);

// A text/plain answer, for failures found outside the reader (e.g. the web view is gone).
HttpAnswer plain_answer(int status, std::string_view text);

}  // namespace tevani::bridge
