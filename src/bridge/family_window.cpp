// The "window" and "webview" families: what a page may ask of the shell's
// windows, and the few changes the table grants (maximise toggle, hide).
// Queries may name any window; a change acts on the caller's own window only.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "capture/capture_window.hpp"
#include "window/main_window.hpp"

namespace tevani::bridge {
namespace {

// The shell's windows, each with one web view of the same label.
constexpr const char* shell_windows[] = {window::main_label, capture::capture_label};

// The window a call names with its "label" argument, else the caller's own.
std::string named_label(const Call& call) {
  // A "label" that is not a string is treated as absent, not refused.
  const auto& label = member(call.args, "label");
  return label.is_string() ? label.get<std::string>() : call.window_label;
}

// The window a query is about.
base::Result<platform::Window> target_window(const Call& call) {
  // Looked up at each call, so a window that is gone is reported as not found.
  auto window = call.app.window(named_label(call));
  if (!window) return base::fail("window not found");
  return *window;
}

// The window a change is for: the caller's own, which is all a page may
// change; naming another is refused before anything happens.
base::Result<platform::Window> own_window(const Call& call) {
  // A page may name its own label outright; only a different one is refused. The comparison needs
  // no lookup, so it gives the same refusal whether or not the other window exists.
  if (named_label(call) != call.window_label)
    return base::fail("a page may only change its own window");
  return target_window(call);
}

// Two things can fail, finding the window and reading its state, and query passes on either error.
base::Result<platform::WindowInfo> info_of(const Call& call) {
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  return window->info();
}

// A change to the caller's own window.
template <class Change>
CommandHandler on_own_window(Change change) {
  // The change returns nothing to report, so the page gets ok once its window was found, even when
  // the change decided to do nothing.
  return [change](const Call& call) -> Outcome {
    auto window = own_window(call);
    if (!window) return std::unexpected(window.error());
    change(*window);
    return ok();
  };
}

// What a query answers of the window's monitor.
template <class Answer>
CommandHandler on_monitor(Answer answer) {
  return [answer](const Call& call) -> Outcome {
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    // The monitor may be missing, so each answer function has to test it before use.
    return ok(answer(window->monitor()));
  };
}

// The object a page receives for a monitor: the full area, the work area within nested objects,
// and the scale. An empty name is sent as null; both branches are wrapped as JSON because the
// conditional needs one common type.
nlohmann::json monitor_json(const platform::MonitorInfo& monitor) {
  return {{"name", monitor.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(monitor.name)},
          {"size", {{"width", monitor.width}, {"height", monitor.height}}},
          {"position", {{"x", monitor.x}, {"y", monitor.y}}},
          {"workArea",
           {{"position", {{"x", monitor.work_x}, {"y", monitor.work_y}}},
            {"size", {{"width", monitor.work_width}, {"height", monitor.work_height}}}}},
          {"scaleFactor", monitor.scale_factor}};
}

// Turns a function that picks from WindowInfo into a command. The state is read anew for each
// call, so two queries in a row may describe different moments.
template <class Field>
CommandHandler query(Field field) {
  return [field](const Call& call) -> Outcome {
    auto info = info_of(call);
    if (!info) return std::unexpected(info.error());
    return ok(field(*info));
  };
}

}  // namespace

// Builds the window table. Queries go through query or on_monitor and accept another window's
// "label"; the three changes go through on_own_window, and a new change must do so too to keep
// that limit.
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
  // Sizes and positions are built as JSON inside the function, so that the page gets one object
  // with named numbers.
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
  family["get_all_windows"] = [](const Call& call) {
    nlohmann::json labels = nlohmann::json::array();
    // Lists the known labels whose window exists at the moment, in the order of shell_windows.
    for (const char* label : shell_windows)
      if (call.app.window(label)) labels.push_back(label);
    return ok(labels);
  };
  // No monitor is answered with null, not an error; an error means that the window was not found.
  family["current_monitor"] = on_monitor([](const auto& monitor) {
    return monitor ? monitor_json(*monitor) : nlohmann::json(nullptr);
  });
  // Copies the handler, so it must come after "current_monitor" is set. The answer is the monitor
  // of the window, whichever one that is.
  family["primary_monitor"] = family["current_monitor"];
  // Holds at most the window's own monitor: a list of one, or an empty list when there is none.
  family["available_monitors"] = on_monitor([](const auto& monitor) {
    return monitor ? nlohmann::json::array({monitor_json(*monitor)}) : nlohmann::json::array();
  });
  // The point in the arguments is not read; the answer follows the window.
  family["monitor_from_point"] = family["current_monitor"];
  family["cursor_position"] = unsupported("cursor_position");
  family["activity_name"] = unsupported("activity_name");
  family["scene_identifier"] = unsupported("scene_identifier");
  family["internal_toggle_maximize"] = on_own_window([](const platform::Window& window) {
    auto info = window.info();
    // A window that is fixed in size, can't be maximised or can't report its state is left alone,
    // and the page still gets ok.
    if (info && info->resizable && info->maximizable) window.toggle_maximize();
  });
  family["start_dragging"] =
      on_own_window([](const platform::Window& window) { window.start_dragging(); });
  family["hide"] = on_own_window([](const platform::Window& window) { window.hide(); });
  return family;
}

// Answers in terms of windows, since each view shares its window's label and fills it.
Family webview_family() {
  Family family;
  family["get_all_webviews"] = [](const Call& call) {
    nlohmann::json views = nlohmann::json::array();
    for (const char* label : shell_windows)
      if (call.app.window(label)) views.push_back({{"label", label}, {"windowLabel", label}});
    return ok(views);
  };
  // The position is constant, so neither the arguments nor the window are looked at.
  family["webview_position"] = [](const Call&) {
    return ok({{"x", 0}, {"y", 0}});  // each web view fills its window
  };
  // The view's size is the window's inner size; like other queries it accepts a "label" and fails
  // if that window is missing.
  family["webview_size"] = query([](const platform::WindowInfo& info) {
    return nlohmann::json{{"width", info.inner_width}, {"height", info.inner_height}};
  });
  // The inspector is off in every window of this build.
  family["internal_toggle_devtools"] = [](const Call&) { return ok(); };
  return family;
}

// Lets a page give up what it got a rid for, such as the menus and items made by "new".
Family resources_family() {
  Family family;
  family["close"] = [](const Call& call) -> Outcome {
    const auto rid = id_argument(member(call.args, "rid"), "rid");
    // The rid may be read only after its check, which the order of the two tests ensures. The
    // lookup uses the caller's web view label, so a page closes resources registered under that
    // label. A malformed rid and an unknown one get the same message.
    if (!rid || !call.bridge.resources().close(call.webview_label, *rid))
      return base::fail("resource not found");
    return ok();
  };
  return family;
}

}  // namespace tevani::bridge
