// The objects that the image, menu and tray families make for a page, as
// its resource table holds them, and the arguments that name them.
// Activations reach the page through the callback it passed when creating
// an item (called with the item's id).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "platform/image.hpp"
#include "platform/menu.hpp"
#include "platform/tray_icon.hpp"

namespace tevani::bridge {

struct ImageResource : Resource {
  platform::Image image;
};

struct MenuResource : Resource {
  explicit MenuResource(platform::Menu m, std::string i) : menu(std::move(m)), id(std::move(i)) {}
  platform::Menu menu;
  std::string id;
};

struct ItemResource : Resource {
  ItemResource(platform::MenuItem i, std::string k) : item(std::move(i)), kind(std::move(k)) {}
  platform::MenuItem item;
  std::string kind;  // as the page named it: "MenuItem", "Check", "Icon", "Submenu", "Predefined"
};

struct TrayResource : Resource {
  TrayResource(platform::App a, std::string i) : app(std::move(a)), id(std::move(i)) {}
  TrayResource(const TrayResource&) = delete;
  TrayResource& operator=(const TrayResource&) = delete;
  ~TrayResource() override { (void)platform::remove_tray_icon(app, id); }
  platform::App app;
  std::string id;
};

// The calling page's object of that id and type.
template <class T>
base::Result<std::shared_ptr<T>> resource(const Call& call, std::uint32_t rid) {
  auto found = call.bridge.resources().get<T>(call.webview_label, rid);
  if (!found) return base::fail("resource not found");
  return found;
}

// The object that the member `name` (by default "rid") of the arguments names.
template <class T>
base::Result<std::shared_ptr<T>> named_resource(const Call& call, std::string_view name = "rid") {
  const auto rid = id_argument(member(call.args, name), name);
  if (!rid) return std::unexpected(rid.error());
  return resource<T>(call, *rid);
}

// An icon argument: the id of an image the page made, or null for none.
base::Result<std::optional<platform::Image>> icon_argument(const Call& call,
                                                           const nlohmann::json& value);

// The menu a command works on: a menu, or the menu that a submenu item opens.
base::Result<platform::Menu> menu_of(const Call& call, std::uint32_t rid);

// Ids for objects the page did not name, unique for the run.
std::string new_item_id();

}  // namespace tevani::bridge
