// What a menu and its items hold of the toolkit, shared by the adapters that
// show menus (popped up over a window, or in the tray).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/menu.hpp"

namespace tevani::platform {

struct MenuItem::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  std::string id;
  // A reference of our own, let go on the main thread.
  detail::GObjectPtr<GtkMenuItem> widget;
  gulong activate_handler = 0;
  MenuItemKind kind = MenuItemKind::action;
  ItemHandler own_handler;               // what the item's activation runs
  std::shared_ptr<Menu::State> submenu;  // submenu items
  std::weak_ptr<Menu::State> parent;     // the menu the item sits in
};

struct Menu::State {
  MenuHandler handler;
  std::vector<std::shared_ptr<MenuItem::State>> items;
  // Declared last: the menu is let go before the items' own references.
  detail::GObjectPtr<GtkMenu> menu;
};

}  // namespace tevani::platform
