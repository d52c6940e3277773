#include "tray/tray.hpp"

#include <chrono>
#include <cstdio>
#include <variant>

#include "capture/capture_window.hpp"
#include "core/config.hpp"
#include "desktop/autostart.hpp"
#include "platform/menu.hpp"
#include "platform/tray_icon.hpp"
#include "update/installer.hpp"
#include "update/update_state.hpp"
#include "window/main_window.hpp"

namespace tevani::tray {
namespace {

// The tray's "Open at login" item, kept in step with the real state.
struct AutostartItem {
  explicit AutostartItem(platform::MenuItem check) : item(std::move(check)) {}
  platform::MenuItem item;
};

// A failed query reads as off.
bool autostart_on(const platform::App& app) {
  auto* service = app.try_state<desktop::LaunchAtLogin>();
  if (service == nullptr) return false;
  auto on = service->is_enabled();
  return on && *on;
}

void toggle_autostart(const platform::App& app) {
  auto* service = app.try_state<desktop::LaunchAtLogin>();
  if (service == nullptr) return;
  auto on = service->is_enabled();
  auto done = on && *on ? service->disable() : service->enable();
  if (!done) {
    std::fprintf(stderr, "[autostart] %s\n", done.error().message.c_str());
    std::fflush(stderr);
  }
  // The mark shows what the file system says, not what was asked for.
  app.state<AutostartItem>().item.set_checked(autostart_on(app));
}

// The "New note" item, whose label follows the shortcut the desktop binds.
struct NewNoteItem {
  explicit NewNoteItem(platform::MenuItem action) : item(std::move(action)) {}
  platform::MenuItem item;
};

// What closing the main window does, once the notification area is known.
enum class CloseMode {
  hide,  // the tray brings the window back and quits the shell
  quit,  // nothing would: the close quits
};

struct MainWindowClose {
  CloseMode mode = CloseMode::hide;
  bool told = false;
};

// A watcher that starts with the session may come a moment after the shell.
constexpr std::chrono::seconds notification_area_grace{3};

void follow_notification_area(const platform::App& app) {
  app.manage(std::make_shared<MainWindowClose>());
  platform::watch_notification_area(notification_area_grace, [app](bool present) {
    auto& close = app.state<MainWindowClose>();
    const CloseMode mode = present ? CloseMode::hide : CloseMode::quit;
    if (close.told && close.mode == mode) return;
    close.mode = mode;
    close.told = true;
    const auto& product = app.state<const core::AppConfig>().product_name;
    if (present)
      std::fprintf(stderr,
                   "[tray] closing the main window hides it; %s stays in the notification area\n",
                   product.c_str());
    else
      std::fprintf(
          stderr, "[tray] no notification area on this desktop: closing the main window quits %s\n",
          product.c_str());
    std::fflush(stderr);
  });
}

}  // namespace

void quit(const platform::App& app) {
  // A downloaded update goes in before the shell quits.
  (void)update::install_pending_update(app);
  app.exit(0);
}

bool quit_on_close(const platform::Window& window, platform::WindowEvent& event) {
  auto* close = std::get_if<platform::window_events::CloseRequested>(&event);
  if (close == nullptr || window.label() != window::main_label) return false;
  const auto* mode = window.app().try_state<MainWindowClose>();
  if (mode == nullptr || mode->mode != CloseMode::quit) return false;
  close->prevent_close = true;
  quit(window.app());
  return true;
}

void show_shortcut(const platform::App& app, const std::optional<std::string>& trigger) {
  if (auto* item = app.try_state<NewNoteItem>()) item->item.set_text(new_note_label(trigger));
}

std::string new_note_label(const std::optional<std::string>& shortcut) {
  if (!shortcut) return "New note";
  std::string text = *shortcut;
  constexpr std::string_view long_name = "CommandOrControl";
  for (auto at = text.find(long_name); at != std::string::npos; at = text.find(long_name, at + 4))
    text.replace(at, long_name.size(), "Ctrl");
  return "New note (" + text + ")";
}

void handle_menu_event(const platform::App& app, const std::string& id) {
  if (id == "open") {
    window::show_main(app);
  } else if (id == "new_note") {
    platform::App handle = app;
    capture::show_capture(handle);
  } else if (id == "autostart") {
    toggle_autostart(app);
  } else if (id == "update") {
    if (update::install_pending_update(app)) app.restart();
  } else if (id == "quit") {
    quit(app);
  }
}

base::Result<void> build_tray(const platform::App& app,
                              const std::optional<std::string>& shortcut) {
  const auto& config = app.state<const core::AppConfig>();
  auto menu = platform::Menu::create([app](const std::string& id) { handle_menu_event(app, id); });
  const std::string new_note = new_note_label(shortcut);
  // Items in the order of their creation, assembled in the menu's order.
  const bool autostart = autostart_on(app);
  auto new_note_item = menu.add_item(platform::MenuItemKind::action, "new_note", new_note, true);
  menu.add_item(platform::MenuItemKind::action, "open", "Open " + config.product_name, true);
  menu.add_separator();
  auto autostart_item =
      menu.add_item(platform::MenuItemKind::check, "autostart", "Open at login", true, autostart);
  auto update_item = menu.add_item(platform::MenuItemKind::action, "update",
                                   config.product_name + " " + config.version, false);
  menu.add_separator();
  menu.add_item(platform::MenuItemKind::action, "quit", "Quit " + config.product_name, true);

  app.manage(std::make_shared<update::UpdateState>(update_item));
  app.manage(std::make_shared<AutostartItem>(autostart_item));
  app.manage(std::make_shared<NewNoteItem>(new_note_item));
  follow_notification_area(app);

  std::optional<platform::RgbaImage> icon;
  if (config.default_icon.pixels != nullptr) icon = config.default_icon;
  return platform::add_tray_icon(app, {tray_id, icon, config.product_name}, menu);
}

}  // namespace tevani::tray
