// The "event" family: pages listen to and emit named events.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"

namespace tevani::bridge {
namespace {

base::Result<std::string> event_argument(const Call& call) {
  // A missing or mistyped name keeps the error from string_argument; the character rule is applied
  // only to a name that was read.
  auto name = string_argument(member(call.args, "event"), "event");
  if (name && !valid_event_name(*name))
    return base::fail(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return name;
}

}  // namespace

Family event_family() {
  Family family;
  family["listen"] = [](const Call& call) -> Outcome {
    const auto event = event_argument(call);
    if (!event) return std::unexpected(event.error());
    const auto handler = id_argument(member(call.args, "handler"), "handler", "a callback id");
    if (!handler) return std::unexpected(handler.error());
    // A page may give any target, null included; only an absent one means "Any".
    const nlohmann::json target = call.args.is_object() && call.args.contains("target")
                                      ? call.args["target"]
                                      : nlohmann::json{{"kind", "Any"}};
    // Window and document come from the call, not from its arguments, so a page can register
    // listeners only for itself. The id answered here is what "unlisten" expects as eventId.
    return ok(call.bridge.listen(call.window_label, call.document, *event, target, *handler));
  };
  family["unlisten"] = [](const Call& call) -> Outcome {
    const auto event = event_argument(call);
    if (!event) return std::unexpected(event.error());
    const auto id = id_argument(member(call.args, "eventId"), "eventId", "a listener id");
    if (!id) return std::unexpected(id.error());
    // The caller's own window and document go along with the id, so the bridge can tell whose
    // listener is meant. The answer is null whether or not one was removed.
    call.bridge.unlisten(call.window_label, call.document, *event, *id);
    return ok();
  };
  family["emit"] = [](const Call& call) -> Outcome {
    const auto event = event_argument(call);
    if (!event) return std::unexpected(event.error());
    // With no target passed, the pointer stays null and delivery covers every listener of the
    // event.
    call.bridge.emit(*event, member(call.args, "payload"));
    return ok();
  };
  family["emit_to"] = [](const Call& call) -> Outcome {
    const auto event = event_argument(call);
    if (!event) return std::unexpected(event.error());
    const auto& target = member(call.args, "target");
    // Stricter than "listen": a target without a string kind, null included, is refused here
    // before anything is delivered.
    if (!member(target, "kind").is_string()) return base::fail("invalid event target");
    call.bridge.emit(*event, member(call.args, "payload"), &target);
    return ok();
  };
  return family;
}

}  // namespace tevani::bridge
