// Tray icons. A tray icon shows a menu in the desktop's notification area
// through the app indicator library, loaded at run time; without it the
// program says so once and runs on. Whether the desktop has a notification
// area at all is followed on its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/image.hpp"
#include "platform/menu.hpp"

namespace tevani::platform {

struct TraySpec {
  std::string id;
  std::optional<RgbaImage> icon;
  std::string tooltip;  // where the desktop shows one
};

// Follows whether the desktop has a notification area: a status-notifier
// watcher on the session bus, or an X11 system tray. `decided` runs on the
// main thread with true once one is there (at start, or whenever one
// appears), and with false when `grace` passes from the call without one.
// Main thread.
void watch_notification_area(std::chrono::milliseconds grace,
                             std::function<void(bool present)> decided);

// Puts an icon with this menu in the notification area and keeps it there
// until the process ends. Main thread. Fails only when an icon with the id
// exists; a missing library is reported once on standard error and is no
// failure.
base::Result<void> add_tray_icon(const App& app, const TraySpec& spec, const Menu& menu);

// Changes to an icon that exists; each fails when there is no icon with the id.
base::Result<void> remove_tray_icon(const App& app, const std::string& id);
base::Result<void> set_tray_image(const App& app, const std::string& id,
                                  const std::optional<Image>& icon);
base::Result<void> set_tray_menu(const App& app, const std::string& id,
                                 const std::optional<Menu>& menu);
base::Result<void> set_tray_tooltip(const App& app, const std::string& id,
                                    const std::string& tooltip);
base::Result<void> set_tray_title(const App& app, const std::string& id, const std::string& title);
base::Result<void> set_tray_visible(const App& app, const std::string& id, bool visible);
bool has_tray_icon(const App& app, const std::string& id);

}  // namespace tevani::platform
