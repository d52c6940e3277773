// Reads arbitrary custom-scheme requests. Input layout, like an HTTP request:
// a method line, a path line, "name:value" header lines up to an empty line,
// then the body. Checks that every refusal is a well-formed answer and that
// every accepted call round-trips through the answer writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/names.hpp"
#include "bridge/wire.hpp"

namespace {

using namespace tevani::bridge;

std::string_view next_line(std::string_view& in) {
  const auto end = in.find('\n');
  const auto line = in.substr(0, end);
  in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
  return line;
}

bool has_header(const HttpAnswer& answer, std::string_view name, std::string_view value) {
  for (const auto& [key, text] : answer.headers) {
    if (key == name && text == value) return true;
  }
  return false;
}

void check_answer(const HttpAnswer& answer) {
  if (!has_header(answer, "Access-Control-Allow-Origin", "*") ||
      !has_header(answer, "Access-Control-Expose-Headers", names::response_header)) {
    std::abort();
  }
  if (answer.status != 200 && answer.status != 405 && answer.status != 500) std::abort();
  if (answer.status != 200 && answer.content_type != "text/plain") std::abort();
}

bool is_utf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

void check_request(const InvokeRequest& request) {
  if (!is_utf8(request.command)) std::abort();
  const Response response{
      true,
      std::visit([](const auto& v) { return decltype(Response::body)(v); }, request.payload.value)};
  const auto answer = scheme_answer(response);
  check_answer(answer);
  if (const auto* value = std::get_if<nlohmann::json>(&request.payload.value)) {
    const auto again =
        nlohmann::json::parse(answer.body.begin(), answer.body.end(), nullptr, false);
    if (again != *value) std::abort();
  } else if (answer.body != std::get<Bytes>(request.payload.value)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto method = next_line(in);
  const auto path = next_line(in);
  Headers headers;
  while (!in.empty()) {
    const auto line = next_line(in);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      headers.emplace_back(line, "");
    } else {
      headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
  }
  const Bytes body(in.begin(), in.end());
  // In the bridge's order: the method, the head, then the body.
  if (const auto answer = answer_to_method(method)) {
    check_answer(*answer);
    return 0;
  }
  auto call = read_scheme_head(path, headers);
  if (!call) {
    check_answer(unreadable_answer(call.error()));
    return 0;
  }
  if (const auto read = read_scheme_body(*call, body); !read) {
    check_answer(unreadable_answer(read.error()));
    return 0;
  }
  check_request(*call);
  return 0;
}
