// The "autostart" and "window-state" families: launch at login and saved
// window geometry. The shell drives both itself; the permission table grants
// none of these commands to pages.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "desktop/autostart.hpp"
#include "desktop/window_state_service.hpp"

namespace tevani::bridge {
namespace {

// The state flags a call names; all of them when it names none.
unsigned flags_argument(const Call& call) {
  const auto& flags = member(call.args, "flags");
  // The mask keeps the low six bits, so 70 becomes 6 and an explicit 0 stays 0. A value that is
  // not an unsigned number, such as -1 or a string, counts as naming none and gives 63.
  return flags.is_number_unsigned() ? flags.get<unsigned>() & 63u : 63u;
}

// Looks the service up at each call, not when the family is built, so a command answers with an
// error while the app holds no such service instead of using a null pointer.
template <class Operation>
CommandHandler with_launch_at_login(Operation operation) {
  return [operation](const Call& call) -> Outcome {
    auto* service = call.app.try_state<desktop::LaunchAtLogin>();
    if (service == nullptr) return base::fail("launch at login is not available");
    return operation(*service);
  };
}

// Same guard as with_launch_at_login, but the operation also gets the call, since saving and
// restoring need its app and arguments.
template <class Operation>
CommandHandler with_window_state(Operation operation) {
  return [operation](const Call& call) -> Outcome {
    auto* service = call.app.try_state<desktop::WindowStateService>();
    if (service == nullptr) return base::fail("window state is not available");
    return operation(call, *service);
  };
}

}  // namespace

Family autostart_family() {
  Family family;
  family["enable"] = with_launch_at_login(
      [](const desktop::LaunchAtLogin& service) { return outcome_of(service.enable()); });
  family["disable"] = with_launch_at_login(
      [](const desktop::LaunchAtLogin& service) { return outcome_of(service.disable()); });
  family["is_enabled"] = with_launch_at_login(
      [](const desktop::LaunchAtLogin& service) { return outcome_of(service.is_enabled()); });
  return family;
}

Family window_state_family() {
  Family family;
  family["save_window_state"] =
      with_window_state([](const Call& call, desktop::WindowStateService& service) {
        return outcome_of(service.save(call.app, flags_argument(call)));
      });
  family["restore_state"] =
      with_window_state([](const Call& call, desktop::WindowStateService& service) -> Outcome {
        const auto& label = member(call.args, "label");
        // A label that is not a string and a label no window has both end as nullopt, so the page
        // sees one error for either.
        auto window = label.is_string() ? call.app.window(label.get<std::string>()) : std::nullopt;
        if (!window) return base::fail("window not found");
        service.restore(*window, flags_argument(call));
        return ok();
      });
  // Not wrapped in with_window_state, because this command can answer without the service: it then
  // gives the default file name.
  family["filename"] = [](const Call& call) {
    auto* service = call.app.try_state<desktop::WindowStateService>();
    return ok(service != nullptr ? service->filename() : std::string(desktop::window_state_file));
  };
  return family;
}

}  // namespace tevani::bridge
