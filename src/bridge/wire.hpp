// The bridge's wire format: reading one call from either transport, and
// writing the HTTP answers of the custom-scheme transport.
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

#include "base/error.hpp"

namespace tevani::bridge {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;
// What a call carries and what it answers: JSON, or raw bytes.
using Value = std::variant<nlohmann::json, Bytes>;

struct Payload {
  Value value;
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
  Value body;
};

// Payloads nesting deeper than this are refused at the door: later steps
// copy and serialise them recursively.
inline constexpr int kMaxJsonDepth = 512;

// Custom-scheme requests are read in steps, so that nothing of the body is
// read before the invoke key has been checked. First the method: the answer
// for a request that is not a call (200 to a pre-flight OPTIONS, 405 to any
// method but POST), or nothing for a POST.
std::optional<HttpAnswer> answer_to_method(std::string_view method);

// Then the call as the path and headers tell it (its payload still empty),
// or why it cannot be read; headers as received, names case-insensitive.
base::Result<InvokeRequest> read_scheme_head(std::string_view raw_path, const Headers& headers);

// Then its payload from the body, by the Content-Type the head accepted:
// "application/json" is parsed (an empty body is {}), any other media type is
// raw bytes, and without a Content-Type the body is JSON when it parses as
// JSON (or is empty), raw bytes otherwise.
base::Result<void> read_scheme_body(InvokeRequest& request, Bytes body);

// The answer to a request that the steps above could not read: 500 with the reason.
HttpAnswer unreadable_answer(const base::Error& error);

// Status 413 for a body over `limit` bytes, with the same headers as every
// answer (access control, and the response kind "error").
HttpAnswer too_large_answer(std::size_t limit);

// One text posted to the message handler by the page at page_url; the text
// to report in the page's console when it is not a valid message.
base::Result<InvokeRequest> read_posted_message(std::string_view text, std::string page_url);

// Status 200 with the response kind and Content-Type of the body.
HttpAnswer scheme_answer(const Response&);

// A text/plain answer, for failures found outside the reader (e.g. the web view is gone).
HttpAnswer plain_answer(int status, std::string_view text);

}  // namespace tevani::bridge
