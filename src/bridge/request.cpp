/*
 * Passes calls on to the readers that do the parsing and reshapes their results as std::expected,
 * so callers handle success and failure in one way. A scheme request can be read whole, or head
 * first and then body into the same request.
 */
#include "bridge/request.hpp"

#include <utility>

namespace tevani::bridge {
namespace {

// Failure must differ from InvokeRequest, because the variant is searched by type. The chosen
// alternative is moved out, which leaves the variant spent.
template <class Failure>
std::expected<InvokeRequest, Failure> as_expected(std::variant<InvokeRequest, Failure>&& read) {
  if (auto* request = std::get_if<InvokeRequest>(&read)) return std::move(*request);
  return std::unexpected(std::get<Failure>(std::move(read)));
}

}  // namespace

std::expected<InvokeRequest, HttpAnswer> read_scheme_request(std::string_view method,
                                                             std::string_view raw_path,
                                                             const Headers& headers, Bytes body) {
  return as_expected(scheme_request_or_answer(method, raw_path, headers, std::move(body)));
}

std::expected<InvokeRequest, HttpAnswer> read_scheme_head(std::string_view method,
                                                          std::string_view raw_path,
                                                          const Headers& headers) {
  return as_expected(scheme_head_or_answer(method, raw_path, headers));
}

std::expected<void, HttpAnswer> read_scheme_body(InvokeRequest& request, Bytes body) {
  // Here a returned answer means refusal, and none means the body was accepted.
  if (auto answer = read_scheme_payload(request, std::move(body)))
    return std::unexpected(std::move(*answer));
  return {};
}

std::expected<InvokeRequest, std::string> read_posted_message(std::string_view text,
                                                              std::string page_url) {
  // The failure is plain text rather than an HTTP answer.
  return as_expected(posted_message_or_error(text, std::move(page_url)));
}

}  // namespace tevani::bridge
