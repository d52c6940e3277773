// The "menu" family: menus and menu items that a page builds, for its tray
// icons and pop-up menus.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "bridge/page_objects.hpp"
#include "capture/accelerator.hpp"
#include "platform/menu.hpp"

namespace tevani::bridge {
namespace {

using base::Result;

// Completes the refusal in two places: when "items" is no array at all, and when one entry inside
// it does not yield an id.
constexpr std::string_view not_items = "an array of menu item resource ids";

// The items argument: resource ids, or [id, kind] pairs as listings give them.
Result<std::vector<std::shared_ptr<ItemResource>>> items_argument(const Call& call,
                                                                  const nlohmann::json& value) {
  // The list is resolved in full or not at all: the first bad entry ends the work with its error,
  // and the items found so far are dropped.
  if (!value.is_array()) return std::unexpected(must_be("items", not_items));
  std::vector<std::shared_ptr<ItemResource>> items;
  for (const auto& entry : value) {
    // From a pair such as [7, "Check"] only the 7 is used; the kind is not compared with the
    // resource. An empty array has no first element to read, so it goes to id_argument as it
    // stands.
    const auto& rid = entry.is_array() && !entry.empty() ? entry[0] : entry;
    const auto id = id_argument(rid, "items", not_items);
    if (!id) return std::unexpected(id.error());
    // The id must name an ItemResource. The shared pointer keeps that resource alive while the
    // list is in use.
    auto item = resource<ItemResource>(call, *id);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// Finds the page's handle for a platform item by walking the resources held under the caller's web
// view label and comparing the wrapped items. The answer is [rid, kind], with the kind the page
// gave at creation, or null when the page holds no resource for the item, for instance after
// closing it.
nlohmann::json item_listing(const Call& call, const platform::MenuItem& item) {
  for (const auto& [rid, held] : call.bridge.resources().all(call.webview_label))
    if (auto resource_item = std::dynamic_pointer_cast<ItemResource>(held);
        resource_item && resource_item->item == item)
      return nlohmann::json::array({rid, resource_item->kind});
  return nullptr;
}

// Shared by append, prepend, insert and the building of new menus and submenus; they differ only
// in the starting position. Items [a, b, c] at position 2 land at 2, 3 and 4.
Result<void> insert_items(const Call& call, platform::Menu& menu, const nlohmann::json& items,
                          std::size_t position) {
  // Resolving the ids comes before the first insertion, so a wrong id leaves the menu as it was. A
  // refusal by menu.insert comes later, and the items placed before it stay in the menu.
  const auto listed = items_argument(call, items);
  if (!listed) return std::unexpected(listed.error());
  for (const auto& item : *listed) {
    if (auto placed = menu.insert(item->item, position); !placed) return placed;
    // Without this step each item would go in front of the one before it, and the list would end
    // up reversed.
    ++position;
  }
  return {};
}

// Maps the page's kind names to the platform's. "Icon" is an ordinary action item here, since its
// picture travels separately in the spec. "Menu" must not get this far: create_item handles it
// earlier, and here it would be an unknown kind.
Result<platform::MenuItemKind> item_kind(const std::string& kind, const nlohmann::json& options) {
  using Kind = platform::MenuItemKind;
  if (kind == "MenuItem" || kind == "Icon") return Kind::action;
  if (kind == "Check") return Kind::check;
  if (kind == "Submenu") return Kind::submenu;
  if (kind == "Predefined") {
    // Only "Predefined" looks into the options. The value is compared and printed as JSON, so a
    // missing or non-string "item" is refused with a readable message too.
    const auto& item = member(options, "item");
    if (item != "Separator")
      return base::fail("predefined menu item " + item.dump() + " is unsupported on this platform");
    return Kind::separator;
  }
  return base::fail("unknown menu item kind " + kind);
}

// Reads the text, enabled and checked options into the item to make; each may be left out.
Result<void> read_item_options(const nlohmann::json& options, platform::MenuItemSpec& spec) {
  // Null or absent leaves the default of the spec in place, while a value of the wrong type
  // refuses the whole item.
  if (const auto& text = member(options, "text"); !text.is_null()) {
    auto read = string_argument(text, "text");
    if (!read) return std::unexpected(read.error());
    spec.text = std::move(*read);
  }
  // Pointers to members let both flags share one check; a further boolean option needs only
  // another pair here.
  for (auto [name, field] : {std::pair{"enabled", &platform::MenuItemSpec::enabled},
                             std::pair{"checked", &platform::MenuItemSpec::checked}}) {
    const auto& value = member(options, name);
    if (value.is_null()) continue;
    auto read = bool_argument(value, name);
    if (!read) return std::unexpected(read.error());
    spec.*field = *read;
  }
  return {};
}

// Used at creation and by the "set_accelerator" command, so both refuse a bad accelerator in the
// same words. The item is not touched until the text has parsed.
Result<void> set_accelerator(const platform::MenuItem& item, const std::string& accelerator) {
  auto parsed = capture::parse_accelerator(accelerator);
  if (!parsed) return base::fail("invalid accelerator: " + parsed.error().message);
  return platform::set_item_accelerator(item, parsed->modifiers, parsed->keysym);
}

// The last step of a creation: it stores the resource under the caller's web view label and
// answers [rid, id]. The rid is what later commands take; the id is what "get" looks for and what
// the click callback receives. A creation that fails earlier registers nothing.
Outcome added(const Call& call, std::shared_ptr<Resource> held, const std::string& id) {
  return ok(nlohmann::json::array(
      {call.bridge.resources().add(call.webview_label, std::move(held)), id}));
}

// A menu made by "new"; it is built with its items.
Outcome create_menu(const Call& call, const std::string& id, const nlohmann::json& options) {
  // The menu starts empty and is filled while only this function holds it. If an item is refused,
  // the unregistered menu is dropped and the page gets no rid for it.
  auto menu = std::make_shared<MenuResource>(platform::Menu::create({}), id);
  if (!member(options, "items").is_null())
    if (auto placed = insert_items(call, menu->menu, member(options, "items"), 0); !placed)
      return std::unexpected(placed.error());
  return added(call, menu, id);
}

// An item made by "new"; a submenu is built with its items.
Outcome create_item(const Call& call, const std::string& kind, const nlohmann::json& options) {
  // The handler sits beside "options" in the arguments, not inside it.
  const auto& handler = member(call.args, "handler");
  // An id that is missing or not a string is replaced by a generated one rather than refused: 5
  // gets a new id, "5" is kept.
  const std::string id =
      member(options, "id").is_string() ? member(options, "id").get<std::string>() : new_item_id();
  // A menu has no text, icon or handler, so it leaves before the item options are read.
  if (kind == "Menu") return create_menu(call, id, options);
  platform::MenuItemSpec spec;
  spec.id = id;
  const auto item_kind_read = item_kind(kind, options);
  if (!item_kind_read) return std::unexpected(item_kind_read.error());
  spec.kind = *item_kind_read;
  if (auto read = read_item_options(options, spec); !read) return std::unexpected(read.error());
  auto icon = icon_argument(call, member(options, "icon"));
  if (!icon) return std::unexpected(icon.error());
  spec.icon = std::move(*icon);
  platform::ItemHandler on_activate;
  // Without an unsigned callback number, on_activate stays empty and the item is made with no
  // callback to the page.
  if (handler.is_number_unsigned()) {
    // The handler runs on a later click, when this call is over, so it holds copies of the label,
    // document and id instead of a reference to the call. The weak pointer keeps a menu item from
    // prolonging the life of the bridge; once the bridge is gone, a click does nothing.
    std::weak_ptr<Bridge> bridge = call.bridge.weak_from_this();
    on_activate = [bridge, label = call.window_label, document = call.document,
                   callback = handler.get<std::uint32_t>(), id] {
      if (auto alive = bridge.lock()) alive->run_callback(label, document, callback, id);
    };
  }
  auto made = platform::create_menu_item(spec, std::move(on_activate));
  if (!made) return std::unexpected(made.error());
  // The page's own word is kept, so an "Icon" item is listed as "Icon" although the platform knows
  // it as an action.
  auto item = std::make_shared<ItemResource>(*made, kind);
  // An accelerator is set on a finished item, so this has to follow create_menu_item. Here a value
  // that is not a string is passed over, whereas the "set_accelerator" command checks it.
  if (const auto& accelerator = member(options, "accelerator"); accelerator.is_string())
    if (auto set = set_accelerator(item->item, accelerator.get<std::string>()); !set)
      return std::unexpected(set.error());
  // "items" counts for a submenu only and is ignored for other kinds. The children must already
  // exist as resources, because they are named by id.
  if (kind == "Submenu" && !member(options, "items").is_null()) {
    auto submenu = platform::item_submenu(item->item);
    if (auto placed = insert_items(call, *submenu, member(options, "items"), 0); !placed)
      return std::unexpected(placed.error());
  }
  return added(call, item, id);
}

// The menu that "rid" names.
Result<platform::Menu> named_menu(const Call& call) {
  const auto rid = id_argument(member(call.args, "rid"), "rid");
  if (!rid) return std::unexpected(rid.error());
  return menu_of(call, *rid);
}

// A command on the menu that "rid" names.
template <class Operation>
CommandHandler on_menu(Operation operation) {
  // The operation is stored by value because the handler outlives this function. It runs only once
  // "rid" has led to a menu, so operations need not check that again.
  return [operation](const Call& call) -> Outcome {
    auto menu = named_menu(call);
    if (!menu) return std::unexpected(menu.error());
    return operation(call, *menu);
  };
}

// A command on the item that "rid" names.
template <class Operation>
CommandHandler on_item(Operation operation) {
  return [operation](const Call& call) -> Outcome {
    const auto item = named_resource<ItemResource>(call);
    if (!item) return std::unexpected(item.error());
    // Operations get the platform item alone; the resource around it, with its kind, stays out of
    // their reach.
    return operation(call, (*item)->item);
  };
}

// Sets a boolean of the item that "rid" names from the argument `name`.
CommandHandler set_item_flag(const char* name, void (platform::MenuItem::*setter)(bool) const) {
  return on_item([name, setter](const Call& call, const platform::MenuItem& item) -> Outcome {
    // The flag is checked after the item is found, so when both are wrong the error is about
    // "rid".
    const auto value = bool_argument(member(call.args, name), name);
    if (!value) return std::unexpected(value.error());
    (item.*setter)(*value);
    return ok();
  });
}

// Checks the type only, not the range. "remove_at" compares the position with the menu's size
// itself, and "insert" leaves that to Menu::insert.
Result<std::size_t> position_argument(const Call& call) {
  const auto position = unsigned_argument(member(call.args, "position"), "position");
  if (!position) return std::unexpected(position.error());
  return static_cast<std::size_t>(*position);
}

}  // namespace

// Builds the table of command names and handlers. Most entries go through on_menu or on_item,
// which turn "rid" into an object first; the creating commands and "get" are written out because
// they begin with other arguments.
Family menu_family() {
  Family family;
  family["new"] = [](const Call& call) -> Outcome {
    const auto kind = string_argument(member(call.args, "kind"), "kind");
    if (!kind) return std::unexpected(kind.error());
    return create_item(call, *kind, member(call.args, "options"));
  };
  // Linux has no application menu bar to fill: the default menu starts empty.
  family["create_default"] = [](const Call& call) {
    // Empty options mean a generated id and no items; the answer is [rid, id], as for "new".
    return create_item(call, "Menu", nlohmann::json::object());
  };
  // The current count is the index just past the end: in a menu of three, the first new item goes
  // to 3.
  family["append"] = on_menu([](const Call& call, platform::Menu& menu) {
    return outcome_of(insert_items(call, menu, member(call.args, "items"), menu.items().size()));
  });
  family["prepend"] = on_menu([](const Call& call, platform::Menu& menu) {
    return outcome_of(insert_items(call, menu, member(call.args, "items"), 0));
  });
  family["insert"] = on_menu([](const Call& call, platform::Menu& menu) -> Outcome {
    const auto position = position_argument(call);
    if (!position) return std::unexpected(position.error());
    return outcome_of(insert_items(call, menu, member(call.args, "items"), *position));
  });
  // Two ids are at work: "rid" names the menu and "item" the item. The item's resource stays
  // registered, so the page can insert it again. An item that is not in the menu is an error here,
  // unlike a position past the end in "remove_at".
  family["remove"] = on_menu([](const Call& call, platform::Menu& menu) -> Outcome {
    const auto item = named_resource<ItemResource>(call, "item");
    if (!item) return std::unexpected(item.error());
    if (!menu.remove((*item)->item)) return base::fail("the item is not in this menu");
    return ok();
  });
  family["remove_at"] = on_menu([](const Call& call, platform::Menu& menu) -> Outcome {
    const auto position = position_argument(call);
    if (!position) return std::unexpected(position.error());
    // Positions count from 0, so in a menu of three, position 3 is already past the end.
    auto items = menu.items();
    if (*position >= items.size()) return ok();  // nothing there: nothing removed
    auto listing = item_listing(call, items[*position]);
    menu.remove(items[*position]);
    return ok(listing);
  });
  family["items"] = on_menu([](const Call& call, platform::Menu& menu) {
    nlohmann::json listing = nlohmann::json::array();
    // An item without a resource still adds a null entry, so the indexes of the listing match the
    // positions in the menu.
    for (const auto& item : menu.items()) listing.push_back(item_listing(call, item));
    return ok(listing);
  });
  // Searches this menu's direct items, without descending into submenus, and answers with the
  // first whose id matches. No match is an empty answer, not an error.
  family["get"] = [](const Call& call) -> Outcome {
    const auto id = string_argument(member(call.args, "id"), "id");
    if (!id) return std::unexpected(id.error());
    const auto menu = named_menu(call);
    if (!menu) return std::unexpected(menu.error());
    for (const auto& item : menu->items())
      if (item.id() == *id) return ok(item_listing(call, item));
    return ok();
  };
  family["popup"] = on_menu([](const Call& call, platform::Menu& menu) -> Outcome {
    const auto& named = member(call.args, "window");
    // A missing or non-string "window" means the caller's own.
    auto window = call.app.window(named.is_string() ? named.get<std::string>() : call.window_label);
    if (!window) return base::fail("window not found");
    return outcome_of(menu.popup(*window));
  });
  family["text"] =
      on_item([](const Call&, const platform::MenuItem& item) { return outcome_of(item.text()); });
  family["set_text"] = on_item([](const Call& call, const platform::MenuItem& item) -> Outcome {
    auto text = string_argument(member(call.args, "text"), "text");
    if (!text) return std::unexpected(text.error());
    item.set_text(std::move(*text));
    return ok();
  });
  family["is_enabled"] = on_item(
      [](const Call&, const platform::MenuItem& item) { return outcome_of(item.is_enabled()); });
  family["set_enabled"] = set_item_flag("enabled", &platform::MenuItem::set_enabled);
  family["is_checked"] = on_item(
      [](const Call&, const platform::MenuItem& item) { return outcome_of(item.is_checked()); });
  family["set_checked"] = set_item_flag("checked", &platform::MenuItem::set_checked);
  family["set_accelerator"] =
      on_item([](const Call& call, const platform::MenuItem& item) -> Outcome {
        const auto& accelerator = member(call.args, "accelerator");
        // Null, which is also what an absent argument reads as, removes the accelerator; anything
        // else must be a string that parses.
        if (accelerator.is_null()) {
          platform::clear_item_accelerator(item);
          return ok();
        }
        const auto text = string_argument(accelerator, "accelerator");
        if (!text) return std::unexpected(text.error());
        return outcome_of(set_accelerator(item, *text));
      });
  family["set_icon"] = on_item([](const Call& call, const platform::MenuItem& item) -> Outcome {
    auto icon = icon_argument(call, member(call.args, "icon"));
    if (!icon) return std::unexpected(icon.error());
    platform::set_item_icon(item, *icon);
    return ok();
  });
  family["set_as_app_menu"] = unsupported("set_as_app_menu");
  family["set_as_help_menu_for_nsapp"] = unsupported("set_as_help_menu_for_nsapp");
  family["set_as_window_menu"] = unsupported("set_as_window_menu");
  family["set_as_windows_menu_for_nsapp"] = unsupported("set_as_windows_menu_for_nsapp");
  return family;
}

}  // namespace tevani::bridge
