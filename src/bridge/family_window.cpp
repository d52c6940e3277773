// The "window" and "webview" families: what a page may ask of the shell's
// windows, and the few changes the table grants (maximise toggle, hide).
// Queries may name any window; a change acts on the caller's own window only.
#include "bridge/bridge.hpp"

namespace tevani::bridge {
namespace {

// The window a call names with its "label" argument, else the caller's own.
std::string named_label(const Call& call) {
  if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string())
    return call.args["label"].get<std::string>();
  return call.window_label;
}

// The window a query is about.
platform::Window target_window(const Call& call) {
  auto window = call.app.window(named_label(call));
  if (!window) throw std::invalid_argument("window not found");
  return *window;
}

// The window a change is for: the caller's own, which is all a page may
// change; naming another is refused before anything happens.
platform::Window own_window(const Call& call) {
  if (named_label(call) != call.window_label)
    throw std::invalid_argument("a page may only change its own window");
  return target_window(call);
}

platform::WindowInfo info_of(const Call& call) {
  auto info = target_window(call).info();
  if (!info) throw std::invalid_argument(info.error().message);
  return *info;
}

nlohmann::json monitor_json(const platform::MonitorInfo& monitor) {
  return {{"name", monitor.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(monitor.name)},
          {"size", {{"width", monitor.width}, {"height", monitor.height}}},
          {"position", {{"x", monitor.x}, {"y", monitor.y}}},
          {"workArea",
           {{"position", {{"x", monitor.work_x}, {"y", monitor.work_y}}},
            {"size", {{"width", monitor.work_width}, {"height", monitor.work_height}}}}},
          {"scaleFactor", monitor.scale_factor}};
}

template <class Field>
CommandHandler query(Field field) {
  return [field](const Call& call, const Reply& reply) { reply(ok(field(info_of(call)))); };
}

}  // namespace

Family window_family() {
  using Info = platform::WindowInfo;
  Family family;
  family["title"] = query([](const Info& info) { return info.title; });
  family["is_visible"] = query([](const Info& info) { return info.visible; });
  family["is_focused"] = query([](const Info& info) { return info.focused; });
  family["is_maximized"] = query([](const Info& info) { return info.maximized; });
  family["is_minimized"] = query([](const Info& info) { return info.minimized; });
  family["is_fullscreen"] = query([](const Info& info) { return info.fullscreen; });
  family["is_resizable"] = query([](const Info& info) { return info.resizable; });
  family["is_decorated"] = query([](const Info& info) { return info.decorated; });
  family["is_closable"] = query([](const Info& info) { return info.closable; });
  family["is_maximizable"] = query([](const Info& info) { return info.maximizable; });
  family["is_minimizable"] = query([](const Info& info) { return info.minimizable; });
  family["is_enabled"] = query([](const Info& info) { return info.enabled; });
  family["is_always_on_top"] = query([](const Info& info) { return info.always_on_top; });
  family["scale_factor"] = query([](const Info& info) { return info.scale_factor; });
  family["theme"] = query([](const Info& info) { return info.dark_theme ? "dark" : "light"; });
  family["inner_size"] = query([](const Info& info) {
    return nlohmann::json{{"width", info.inner_width}, {"height", info.inner_height}};
  });
  family["outer_size"] = query([](const Info& info) {
    return nlohmann::json{{"width", info.outer_width}, {"height", info.outer_height}};
  });
  family["inner_position"] = query(
      [](const Info& info) { return nlohmann::json{{"x", info.inner_x}, {"y", info.inner_y}}; });
  family["outer_position"] = query(
      [](const Info& info) { return nlohmann::json{{"x", info.outer_x}, {"y", info.outer_y}}; });
  family["get_all_windows"] = [](const Call& call, const Reply& reply) {
    nlohmann::json labels = nlohmann::json::array();
    for (const char* label : {"main", "capture"})
      if (call.app.window(label)) labels.push_back(label);
    reply(ok(labels));
  };
  family["current_monitor"] = [](const Call& call, const Reply& reply) {
    auto monitor = target_window(call).monitor();
    reply(monitor ? ok(monitor_json(*monitor)) : ok(nullptr));
  };
  family["primary_monitor"] = family["current_monitor"];
  family["available_monitors"] = [](const Call& call, const Reply& reply) {
    auto monitor = target_window(call).monitor();
    reply(ok(monitor ? nlohmann::json::array({monitor_json(*monitor)}) : nlohmann::json::array()));
  };
  family["monitor_from_point"] = family["current_monitor"];
  family["cursor_position"] = unsupported("cursor_position");
  family["activity_name"] = unsupported("activity_name");
  family["scene_identifier"] = unsupported("scene_identifier");
  family["internal_toggle_maximize"] = [](const Call& call, const Reply& reply) {
    auto window = own_window(call);
    auto info = window.info();
    if (info && info->resizable && info->maximizable) window.toggle_maximize();
    reply(ok());
  };
  family["start_dragging"] = [](const Call& call, const Reply& reply) {
    own_window(call).start_dragging();
    reply(ok());
  };
  family["hide"] = [](const Call& call, const Reply& reply) {
    own_window(call).hide();
    reply(ok());
  };
  return family;
}

Family webview_family() {
  Family family;
  family["get_all_webviews"] = [](const Call& call, const Reply& reply) {
    nlohmann::json views = nlohmann::json::array();
    for (const char* label : {"main", "capture"})
      if (call.app.window(label)) views.push_back({{"label", label}, {"windowLabel", label}});
    reply(ok(views));
  };
  family["webview_position"] = [](const Call&, const Reply& reply) {
    reply(ok({{"x", 0}, {"y", 0}}));  // each web view fills its window
  };
  family["webview_size"] = [](const Call& call, const Reply& reply) {
    auto info = target_window(call).info();
    if (!info) throw std::invalid_argument(info.error().message);
    reply(ok({{"width", info->inner_width}, {"height", info->inner_height}}));
  };
  // The inspector is off in every window of this build.
  family["internal_toggle_devtools"] = [](const Call&, const Reply& reply) { reply(ok()); };
  return family;
}

Family resources_family() {
  Family family;
  family["close"] = [](const Call& call, const Reply& reply) {
    const auto& rid =
        call.args.is_object() ? call.args.value("rid", nlohmann::json()) : nlohmann::json();
    if (!rid.is_number_unsigned() ||
        !call.bridge.resources().close(call.webview_label, rid.get<std::uint32_t>()))
      return reply(error("resource not found"));
    reply(ok());
  };
  return family;
}

}  // namespace tevani::bridge
