// The "autostart" and "window-state" families: launch at login and saved
// window geometry. The shell drives both itself; the permission table grants
// none of these commands to pages.
#include "bridge/bridge.hpp"
#include "desktop/autostart.hpp"
#include "desktop/window_state_service.hpp"

namespace tevani::bridge {
namespace {

unsigned flags_argument(const Call& call) {
  if (call.args.is_object() && call.args.contains("flags") &&
      call.args["flags"].is_number_unsigned())
    return call.args["flags"].get<unsigned>() & 63u;
  return 63u;
}

template <class Operation>
CommandHandler with_launch_at_login(Operation operation) {
  return [operation](const Call& call, const Reply& reply) {
    auto* service = call.app.try_state<desktop::LaunchAtLogin>();
    if (service == nullptr) return reply(error("launch at login is not available"));
    operation(*service, reply);
  };
}

}  // namespace

Family autostart_family() {
  Family family;
  family["enable"] =
      with_launch_at_login([](const desktop::LaunchAtLogin& service, const Reply& reply) {
        auto done = service.enable();
        reply(done ? ok() : error(done.error().message));
      });
  family["disable"] =
      with_launch_at_login([](const desktop::LaunchAtLogin& service, const Reply& reply) {
        auto done = service.disable();
        reply(done ? ok() : error(done.error().message));
      });
  family["is_enabled"] =
      with_launch_at_login([](const desktop::LaunchAtLogin& service, const Reply& reply) {
        auto on = service.is_enabled();
        reply(on ? ok(*on) : error(on.error().message));
      });
  return family;
}

Family window_state_family() {
  Family family;
  family["save_window_state"] = [](const Call& call, const Reply& reply) {
    auto* service = call.app.try_state<desktop::WindowStateService>();
    if (service == nullptr) return reply(error("window state is not available"));
    auto saved = service->save(call.app, flags_argument(call));
    reply(saved ? ok() : error(saved.error().message));
  };
  family["restore_state"] = [](const Call& call, const Reply& reply) {
    auto* service = call.app.try_state<desktop::WindowStateService>();
    if (service == nullptr) return reply(error("window state is not available"));
    const bool named =
        call.args.is_object() && call.args.contains("label") && call.args["label"].is_string();
    auto window = named ? call.app.window(call.args["label"].get<std::string>()) : std::nullopt;
    if (!window) return reply(error("window not found"));
    service->restore(*window, flags_argument(call));
    reply(ok());
  };
  family["filename"] = [](const Call& call, const Reply& reply) {
    auto* service = call.app.try_state<desktop::WindowStateService>();
    reply(ok(service != nullptr ? service->filename() : std::string(desktop::window_state_file)));
  };
  return family;
}

}  // namespace tevani::bridge
