/*
 * Assembles JavaScript source by joining text and runs none of it. An immediate answer goes
 * through value_expression and then answer_script, while a parked one is collected by the script
 * from fetch_channel_script. The event functions work on one page-side registry, keyed by event
 * name and then by listener id. Nothing is kept on this side, so each result depends on the
 * arguments alone.
 */
#include "bridge/page_calls.hpp"

#include "bridge/names.hpp"

namespace tevani::bridge {
namespace {

std::string global(const char* name) { return std::string("window['") + name + "']"; }

std::string json_text(std::string_view text) { return json_literal(std::string(text)); }

}  // namespace

std::string json_literal(const nlohmann::json& value) {
  // The third argument leaves non-ASCII characters unescaped; without the last one, dump would
  // throw on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string value_expression(const Value& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    std::string list;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      if (i != 0) list += ',';
      // to_string writes digits, not a character: bytes 1 and 255 give new
      // Uint8Array([1,255]).buffer, and no bytes give an empty buffer.
      list += std::to_string((*bytes)[i]);
    }
    return "new Uint8Array([" + list + "]).buffer";
  }
  return json_literal(std::get<nlohmann::json>(value));
}

// The expression goes in unquoted and the page evaluates it, so plain text has to pass through
// json_literal first.
std::string answer_script(std::uint32_t id, std::string_view value_expression) {
  return global(names::bridge_object) + ".runCallback(" + std::to_string(id) + ", " +
         std::string(value_expression) + ")";
}

std::string fetch_channel_script(std::uint32_t channel, std::uint32_t id) {
  const std::string bridge = global(names::bridge_object);
  // The channel id travels as a header value, hence the quotes: channel 7 is sent as the string
  // "7".
  return bridge + ".invoke(" + json_text(names::channel_fetch_command) + ", null, {headers: {" +
         json_text(names::channel_header) + ": " + json_text(std::to_string(channel)) +
         "}}).then((value) => " + bridge + ".runCallback(" + std::to_string(id) + ", value))";
}

std::string callback_script(std::uint32_t handler, const nlohmann::json& value) {
  return "(function () { const bridge = " + global(names::bridge_object) +
         "; bridge && bridge.runCallback(" + std::to_string(handler) + ", " + json_literal(value) +
         ") })()";
}

std::string add_listener_script(std::string_view event, std::uint32_t id,
                                const nlohmann::json& target, std::uint32_t handler) {
  const std::string object = global(names::listeners_object);
  const std::string name = json_text(event);
  // Both levels are created on demand, so the first listener of an event needs no set-up. Adding
  // an id again replaces its entry.
  return "(function () { const all = " + object + " || (" + object +
         " = {}); const listeners = all[" + name + "] || (all[" + name + "] = {}); listeners[" +
         std::to_string(id) + "] = {target: " + json_literal(target) +
         ", handlerId: " + std::to_string(handler) + "}; })()";
}

std::string remove_listener_script(std::string_view event, std::uint32_t id) {
  const std::string support = global(names::event_support);
  return support + " && " + support + ".unregisterListener(" + json_text(event) + ", " +
         std::to_string(id) + ")";
}

std::string dispatch_event_script(std::string_view event, const nlohmann::json& payload,
                                  const std::vector<std::uint32_t>& listeners) {
  // The ids become a JSON array, so 3 and 8 arrive as [3,8]. A page without the function ignores
  // the event.
  return "(function () { const fn = " + global(names::listeners_function) +
         "; fn && fn({event: " + json_text(event) + ", payload: " + json_literal(payload) + "}, " +
         json_literal(listeners) + ") })()";
}

std::string console_error_script(std::string_view text) {
  return "console.error(" + json_text(text) + ")";
}

}  // namespace tevani::bridge
