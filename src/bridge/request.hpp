// The readers of one bridge call, for the transports' adapters.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bridge/request_reader.hpp"

namespace tevani::bridge {

// One custom-scheme request; headers as received (names case-insensitive).
// Returns the call, or the HTTP answer to send instead: 200 to a pre-flight
// OPTIONS, 405 to other methods, 500 with the failure text when the request
// cannot be read.
// Body by Content-Type: "application/json" is parsed (an empty body is {}),
// any other media type is raw bytes, and without a Content-Type the body is
// JSON when it parses as JSON (or is empty), raw bytes otherwise.
std::expected<InvokeRequest, HttpAnswer> read_scheme_request(std::string_view method,
                                                             std::string_view raw_path,
                                                             const Headers& headers, Bytes body);

// The two steps of read_scheme_request, for a reader that checks the call
// before it reads the body: the call without its payload, or the answer to
// send instead ...
std::expected<InvokeRequest, HttpAnswer> read_scheme_head(std::string_view method,
                                                          std::string_view raw_path,
                                                          const Headers& headers);
// ... then the payload from the body; the answer to send when it cannot be read.
std::expected<void, HttpAnswer> read_scheme_body(InvokeRequest& request, Bytes body);

// One text posted to the message handler by the page at page_url; the error
// text when it is not a valid message.
std::expected<InvokeRequest, std::string> read_posted_message(std::string_view text,
                                                              std::string page_url);

}  // namespace tevani::bridge
