/*
 * Turns ids sent by a page into the native images and menus they stand for, looked up under the
 * calling webview's label, and hands out fresh ids for unnamed items.
 */
#include "bridge/page_objects.hpp"

#include <atomic>

namespace tevani::bridge {

base::Result<std::optional<platform::Image>> icon_argument(const Call& call,
                                                           const nlohmann::json& value) {
  if (value.is_null()) return std::optional<platform::Image>();
  const auto rid = id_argument(value, "icon", "an image resource id");
  if (!rid) return std::unexpected(rid.error());
  const auto image = resource<ImageResource>(call, *rid);
  if (!image) return std::unexpected(image.error());
  return std::optional<platform::Image>((*image)->image);
}

base::Result<platform::Menu> menu_of(const Call& call, std::uint32_t rid) {
  auto held = call.bridge.resources().find(call.webview_label, rid);
  if (auto menu = std::dynamic_pointer_cast<MenuResource>(held)) return menu->menu;
  // An item that opens no submenu falls through to the error below, where held tells a wrong type
  // from an unknown id.
  if (auto item = std::dynamic_pointer_cast<ItemResource>(held))
    if (auto submenu = platform::item_submenu(item->item)) return *submenu;
  return base::fail(held ? "the resource is not a menu" : "resource not found");
}

std::string new_item_id() {
  // Atomic, so concurrent callers get different numbers; the first id is quill-1.
  static std::atomic<std::uint32_t> next{1};
  return "quill-" + std::to_string(next.fetch_add(1));
}

}  // namespace tevani::bridge
