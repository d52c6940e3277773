// The "event" family: pages listen to and emit named events.
#include "bridge/bridge.hpp"

namespace tevani::bridge {
namespace {

std::string event_name(const Call& call) {
  const auto& name = call.args.at("event");
  if (!name.is_string()) throw std::invalid_argument("event must be a string");
  std::string text = name.get<std::string>();
  if (!valid_event_name(text))
    throw std::invalid_argument(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return text;
}

nlohmann::json payload_of(const Call& call) {
  return call.args.is_object() && call.args.contains("payload") ? call.args["payload"]
                                                                : nlohmann::json();
}

}  // namespace

Family event_family() {
  Family family;
  family["listen"] = [](const Call& call, const Reply& reply) {
    const std::string event = event_name(call);
    const auto handler = call.args.at("handler").get<std::uint32_t>();
    nlohmann::json target =
        call.args.contains("target") ? call.args["target"] : nlohmann::json{{"kind", "Any"}};
    reply(ok(call.bridge.listen(call.window_label, call.document, event, target, handler)));
  };
  family["unlisten"] = [](const Call& call, const Reply& reply) {
    const std::string event = event_name(call);
    call.bridge.unlisten(call.window_label, call.document, event,
                         call.args.at("eventId").get<std::uint32_t>());
    reply(ok());
  };
  family["emit"] = [](const Call& call, const Reply& reply) {
    call.bridge.emit(event_name(call), payload_of(call));
    reply(ok());
  };
  family["emit_to"] = [](const Call& call, const Reply& reply) {
    const std::string event = event_name(call);
    const nlohmann::json target = call.args.at("target");
    if (!target.is_object() || !target.contains("kind"))
      throw std::invalid_argument("invalid event target");
    call.bridge.emit(event, payload_of(call), &target);
    reply(ok());
  };
  return family;
}

}  // namespace tevani::bridge
