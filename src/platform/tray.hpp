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
#include <vector>

#include "platform/app.hpp"
#include "platform/image.hpp"

namespace tevani::platform {

// Called on the main thread with the id of the item the user picked.
using MenuHandler = std::function<void(const std::string& id)>;

class MenuItem {
 public:
  struct State;
  explicit MenuItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  const std::string& id() const;
  std::shared_ptr<State> state() const { return state_; }
  bool operator==(const MenuItem& other) const { return state_ == other.state_; }

  void set_text(std::string text) const;
  void set_enabled(bool enabled) const;
  // Only for check items; never reported to the menu's handler.
  void set_checked(bool checked) const;
  base::Result<std::string> text() const;
  base::Result<bool> is_enabled() const;
  base::Result<bool> is_checked() const;

 private:
  std::shared_ptr<State> state_;
};

enum class MenuItemKind { action, check, separator, submenu };

class Menu;

// An item made on its own, to be placed in a menu afterwards; what pages
// build. Main thread, like every operation below.
struct MenuItemSpec {
  MenuItemKind kind = MenuItemKind::action;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Image> icon;
};

// An item's own activation (not a programmatic check mark).
using ItemHandler = std::function<void()>;

base::Result<MenuItem> create_menu_item(const MenuItemSpec& spec, ItemHandler handler);
// The accelerator shown beside the item, as modifier bits (shift 1, control
// 4, alt 8, super 64) and an X11 key symbol name; none clears it.
base::Result<void> set_item_accelerator(const MenuItem& item, unsigned modifiers,
                                        const std::string& keysym);
void clear_item_accelerator(const MenuItem& item);
void set_item_icon(const MenuItem& item, const std::optional<Image>& icon);
// The menu a submenu item opens.
std::optional<Menu> item_submenu(const MenuItem& item);

class Menu {
 public:
  struct State;
  // Main thread, like the other operations of a menu.
  static Menu create(MenuHandler handler);
  MenuItem add_item(MenuItemKind kind, std::string id, const std::string& label, bool enabled,
                    bool checked = false);
  void add_separator();
  std::shared_ptr<State> state() const { return state_; }

  // The items in order, and changes to it. An item sits in one menu at a time.
  std::vector<MenuItem> items() const;
  base::Result<void> insert(const MenuItem& item, std::size_t position);
  base::Result<void> append(const MenuItem& item) { return insert(item, items().size()); }
  // False when the item is not in this menu.
  bool remove(const MenuItem& item);
  // Shows the menu at the pointer over the window.
  base::Result<void> popup(const Window& window) const;

 private:
  friend std::optional<Menu> item_submenu(const MenuItem& item);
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
