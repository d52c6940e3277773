// Menus and tray icons. A menu is built on the main thread; its items are
// handles that may be changed from any thread (the change is carried out on
// the main thread). A tray icon shows a menu in the desktop's notification
// area through the app indicator library, loaded at run time; without it, or
// without a notification area, the program says so once and runs on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace tevani::platform {

// Called on the main thread with the id of the item the user picked.
using MenuHandler = std::function<void(const std::string& id)>;

class MenuItem {
 public:
  struct State;
  explicit MenuItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  const std::string& id() const;

  void set_text(std::string text) const;
  void set_enabled(bool enabled) const;
  // Only for check items; never reported to the menu's handler.
  void set_checked(bool checked) const;
  Result<std::string> text() const;
  Result<bool> is_enabled() const;
  Result<bool> is_checked() const;

 private:
  std::shared_ptr<State> state_;
};

enum class MenuItemKind { action, check };

class Menu {
 public:
  struct State;
  // Main thread, like the other operations of a menu.
  static Menu create(MenuHandler handler);
  MenuItem add_item(MenuItemKind kind, std::string id, const std::string& label, bool enabled,
                    bool checked = false);
  void add_separator();
  std::shared_ptr<State> state() const { return state_; }

 private:
  explicit Menu(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

struct TraySpec {
  std::string id;
  std::optional<RgbaImage> icon;
  std::string tooltip;  // where the desktop shows one
};

// Puts an icon with this menu in the notification area and keeps it there
// until the process ends. Main thread. Fails only when an icon with the id
// exists; a missing library or notification area is reported once on
// standard error and is no failure.
Result<void> add_tray_icon(const App& app, const TraySpec& spec, const Menu& menu);

}  // namespace tevani::platform
