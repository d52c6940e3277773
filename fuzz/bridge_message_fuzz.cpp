// Reads arbitrary texts as posted bridge messages, and checks that every
// accepted message reads back the same after being written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/names.hpp"
#include "bridge/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevani::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string page = "https://thequill.app/";
  const auto read = read_posted_message(text, page);
  if (!read) {
    if (read.error().message.empty()) std::abort();  // the page's console gets a reason
    return 0;
  }
  const auto& request = *read;
  if (request.origin != page) std::abort();
  if (!request.options.is_null() && !request.options.is_object()) std::abort();
  const auto& payload = std::get<nlohmann::json>(request.payload.value);

  const nlohmann::json again = {
      {"cmd", request.command},     {"callback", request.callback},
      {"error", request.error},     {"payload", payload},
      {"options", request.options}, {names::invoke_key_field, request.invoke_key}};
  const auto reread = read_posted_message(again.dump(), page);
  const auto* same = reread ? &*reread : nullptr;
  if (!same || same->command != request.command || same->callback != request.callback ||
      same->error != request.error || same->invoke_key != request.invoke_key ||
      same->options != request.options || same->headers != request.headers ||
      std::get<nlohmann::json>(same->payload.value) != payload) {
    std::abort();
  }
  return 0;
}
