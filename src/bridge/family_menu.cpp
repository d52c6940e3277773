// The "image", "menu" and "tray" families: pictures, menus and tray icons
// that a page builds. Each object lives in the page's resource table, and
// activations reach the page through the callback it passed when creating
// the item (called with the item's id).
#include <atomic>
#include <stdexcept>

#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "capture/accelerator.hpp"
#include "platform/image.hpp"
#include "platform/tray.hpp"

namespace tevani::bridge {
namespace {

// The shell's own tray icon, which no page may reach.
constexpr const char* shell_tray_id = "quill";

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

const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  static const nlohmann::json none;
  if (!object.is_object()) return none;
  auto found = object.find(name);
  return found == object.end() ? none : *found;
}

std::uint32_t rid_argument(const Call& call, const char* name = "rid") {
  const auto& rid = member(call.args, name);
  if (!rid.is_number_unsigned())
    throw std::invalid_argument(std::string(name) + " must be a resource id");
  return rid.get<std::uint32_t>();
}

template <class T>
std::shared_ptr<T> resource(const Call& call, std::uint32_t rid) {
  auto found = call.bridge.resources().get<T>(call.webview_label, rid);
  if (!found) throw std::invalid_argument("resource not found");
  return found;
}

std::string string_argument(const nlohmann::json& value, const char* name) {
  if (!value.is_string()) throw std::invalid_argument(std::string(name) + " must be a string");
  return value.get<std::string>();
}

bool bool_argument(const nlohmann::json& value, const char* name) {
  if (!value.is_boolean()) throw std::invalid_argument(std::string(name) + " must be a boolean");
  return value.get<bool>();
}

std::vector<unsigned char> byte_array(const nlohmann::json& value, const char* name) {
  if (!value.is_array())
    throw std::invalid_argument(std::string(name) + " must be an array of bytes");
  std::vector<unsigned char> bytes;
  bytes.reserve(value.size());
  for (const auto& byte : value) {
    if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255)
      throw std::invalid_argument(std::string(name) + " must be an array of bytes");
    bytes.push_back(static_cast<unsigned char>(byte.get<unsigned>()));
  }
  return bytes;
}

// An icon argument: the id of an image the page made, or null for none.
std::optional<platform::Image> icon_argument(const Call& call, const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_unsigned()) throw std::invalid_argument("icon must be an image resource id");
  return resource<ImageResource>(call, value.get<std::uint32_t>())->image;
}

// --- image ---------------------------------------------------------------

Family make_image_family() {
  Family family;
  family["new"] = [](const Call& call, const Reply& reply) {
    auto image = std::make_shared<ImageResource>();
    const auto& width = member(call.args, "width");
    const auto& height = member(call.args, "height");
    if (!width.is_number_unsigned() || !height.is_number_unsigned())
      throw std::invalid_argument("width and height must be unsigned integers");
    const auto w = width.get<std::uint64_t>();
    const auto h = height.get<std::uint64_t>();
    if (auto refused = platform::check_image_size(w, h)) return reply(error(refused->message));
    // The pixels must be exactly as many as the size says: a short array
    // would leave later readers of the picture running past its end.
    const auto expected = platform::rgba_byte_count(w, h);
    const auto& rgba = member(call.args, "rgba");
    if (!rgba.is_array()) throw std::invalid_argument("rgba must be an array of bytes");
    if (!expected || rgba.size() != *expected)
      throw std::invalid_argument("rgba must hold width * height * 4 bytes");
    image->image.width = static_cast<std::uint32_t>(w);
    image->image.height = static_cast<std::uint32_t>(h);
    image->image.rgba = byte_array(rgba, "rgba");
    reply(ok(call.bridge.resources().add(call.webview_label, image)));
  };
  family["from_bytes"] = [](const Call& call, const Reply& reply) {
    // The bytes come as the raw body of the call, or as an array of numbers.
    std::vector<unsigned char> bytes;
    if (const auto* raw = std::get_if<Bytes>(&call.payload.value))
      bytes.assign(raw->begin(), raw->end());
    else
      bytes = byte_array(member(call.args, "bytes"), "bytes");
    auto decoded = platform::decode_image(bytes);
    if (!decoded) return reply(error(decoded.error().message));
    auto image = std::make_shared<ImageResource>();
    image->image = std::move(*decoded);
    reply(ok(call.bridge.resources().add(call.webview_label, image)));
  };
  family["from_path"] = [](const Call&, const Reply& reply) {
    // Pages cannot read local files in this shell, so no path is theirs to open.
    reply(
        error("reading an image from a path is not allowed: pages have no access to local files"));
  };
  family["rgba"] = [](const Call& call, const Reply& reply) {
    const auto& rgba = resource<ImageResource>(call, rid_argument(call))->image.rgba;
    reply(Response{true, Bytes(rgba.begin(), rgba.end())});
  };
  family["size"] = [](const Call& call, const Reply& reply) {
    const auto& image = resource<ImageResource>(call, rid_argument(call))->image;
    reply(ok({{"width", image.width}, {"height", image.height}}));
  };
  return family;
}

// --- menu ----------------------------------------------------------------

// Ids for objects the page did not name, unique for the run.
std::string new_item_id() {
  static std::atomic<std::uint32_t> next{1};
  return "quill-" + std::to_string(next.fetch_add(1));
}

// The menu a command works on: a menu, or the menu that a submenu item opens.
platform::Menu menu_of(const Call& call, std::uint32_t rid) {
  auto held = call.bridge.resources().find(call.webview_label, rid);
  if (auto menu = std::dynamic_pointer_cast<MenuResource>(held)) return menu->menu;
  if (auto item = std::dynamic_pointer_cast<ItemResource>(held))
    if (auto submenu = platform::item_submenu(item->item)) return *submenu;
  throw std::invalid_argument(held ? "the resource is not a menu" : "resource not found");
}

// The items argument: resource ids, or [id, kind] pairs as listings give them.
std::vector<std::shared_ptr<ItemResource>> items_argument(const Call& call,
                                                          const nlohmann::json& value) {
  if (!value.is_array())
    throw std::invalid_argument("items must be an array of menu item resource ids");
  std::vector<std::shared_ptr<ItemResource>> items;
  for (const auto& entry : value) {
    const auto& rid = entry.is_array() && !entry.empty() ? entry[0] : entry;
    if (!rid.is_number_unsigned())
      throw std::invalid_argument("items must be an array of menu item resource ids");
    items.push_back(resource<ItemResource>(call, rid.get<std::uint32_t>()));
  }
  return items;
}

nlohmann::json item_listing(const Call& call, const platform::MenuItem& item) {
  for (const auto& [rid, held] : call.bridge.resources().all(call.webview_label))
    if (auto resource_item = std::dynamic_pointer_cast<ItemResource>(held);
        resource_item && resource_item->item == item)
      return nlohmann::json::array({rid, resource_item->kind});
  return nullptr;
}

void insert_items(const Call& call, platform::Menu& menu, const nlohmann::json& items,
                  std::size_t position) {
  for (const auto& item : items_argument(call, items)) {
    if (auto placed = menu.insert(item->item, position); !placed)
      throw std::invalid_argument(placed.error().message);
    ++position;
  }
}

// An item made by "new"; menus are built the same way with their items.
nlohmann::json create_item(const Call& call, const std::string& kind,
                           const nlohmann::json& options) {
  const auto& handler = member(call.args, "handler");
  const std::string id =
      member(options, "id").is_string() ? member(options, "id").get<std::string>() : new_item_id();
  if (kind == "Menu") {
    auto menu = std::make_shared<MenuResource>(platform::Menu::create({}), id);
    if (!member(options, "items").is_null())
      insert_items(call, menu->menu, member(options, "items"), 0);
    return nlohmann::json::array({call.bridge.resources().add(call.webview_label, menu), id});
  }
  platform::MenuItemSpec spec;
  spec.id = id;
  if (kind == "MenuItem" || kind == "Icon") {
    spec.kind = platform::MenuItemKind::action;
  } else if (kind == "Check") {
    spec.kind = platform::MenuItemKind::check;
  } else if (kind == "Submenu") {
    spec.kind = platform::MenuItemKind::submenu;
  } else if (kind == "Predefined") {
    const auto& item = member(options, "item");
    if (item != "Separator")
      throw std::invalid_argument("predefined menu item " + item.dump() +
                                  " is unsupported on this platform");
    spec.kind = platform::MenuItemKind::separator;
  } else {
    throw std::invalid_argument("unknown menu item kind " + kind);
  }
  if (!member(options, "text").is_null())
    spec.text = string_argument(member(options, "text"), "text");
  if (!member(options, "enabled").is_null())
    spec.enabled = bool_argument(member(options, "enabled"), "enabled");
  if (!member(options, "checked").is_null())
    spec.checked = bool_argument(member(options, "checked"), "checked");
  spec.icon = icon_argument(call, member(options, "icon"));
  platform::ItemHandler on_activate;
  if (handler.is_number_unsigned()) {
    std::weak_ptr<Bridge> bridge = call.bridge.weak_from_this();
    on_activate = [bridge, label = call.window_label, document = call.document,
                   callback = handler.get<std::uint32_t>(), id] {
      if (auto alive = bridge.lock()) alive->run_callback(label, document, callback, id);
    };
  }
  auto made = platform::create_menu_item(spec, std::move(on_activate));
  if (!made) throw std::invalid_argument(made.error().message);
  auto item = std::make_shared<ItemResource>(*made, kind);
  const auto& accelerator = member(options, "accelerator");
  if (accelerator.is_string()) {
    auto parsed = capture::parse_accelerator(accelerator.get<std::string>());
    if (!parsed) throw std::invalid_argument("invalid accelerator: " + parsed.error().message);
    if (auto set = platform::set_item_accelerator(item->item, parsed->modifiers, parsed->keysym);
        !set)
      throw std::invalid_argument(set.error().message);
  }
  if (kind == "Submenu" && !member(options, "items").is_null()) {
    auto submenu = platform::item_submenu(item->item);
    insert_items(call, *submenu, member(options, "items"), 0);
  }
  return nlohmann::json::array({call.bridge.resources().add(call.webview_label, item), id});
}

template <class Operation>
CommandHandler on_item(Operation operation) {
  return [operation](const Call& call, const Reply& reply) {
    operation(call, resource<ItemResource>(call, rid_argument(call))->item, reply);
  };
}

Family make_menu_family() {
  Family family;
  family["new"] = [](const Call& call, const Reply& reply) {
    reply(ok(create_item(call, string_argument(member(call.args, "kind"), "kind"),
                         member(call.args, "options"))));
  };
  // Linux has no application menu bar to fill: the default menu starts empty.
  family["create_default"] = [](const Call& call, const Reply& reply) {
    reply(ok(create_item(call, "Menu", nlohmann::json::object())));
  };
  family["append"] = [](const Call& call, const Reply& reply) {
    auto menu = menu_of(call, rid_argument(call));
    insert_items(call, menu, member(call.args, "items"), menu.items().size());
    reply(ok());
  };
  family["prepend"] = [](const Call& call, const Reply& reply) {
    auto menu = menu_of(call, rid_argument(call));
    insert_items(call, menu, member(call.args, "items"), 0);
    reply(ok());
  };
  family["insert"] = [](const Call& call, const Reply& reply) {
    auto menu = menu_of(call, rid_argument(call));
    const auto& position = member(call.args, "position");
    if (!position.is_number_unsigned())
      throw std::invalid_argument("position must be an unsigned integer");
    insert_items(call, menu, member(call.args, "items"), position.get<std::size_t>());
    reply(ok());
  };
  family["remove"] = [](const Call& call, const Reply& reply) {
    auto menu = menu_of(call, rid_argument(call));
    auto item = resource<ItemResource>(call, rid_argument(call, "item"));
    if (!menu.remove(item->item)) throw std::invalid_argument("the item is not in this menu");
    reply(ok());
  };
  family["remove_at"] = [](const Call& call, const Reply& reply) {
    auto menu = menu_of(call, rid_argument(call));
    const auto& position = member(call.args, "position");
    if (!position.is_number_unsigned())
      throw std::invalid_argument("position must be an unsigned integer");
    auto items = menu.items();
    const auto at = position.get<std::size_t>();
    if (at >= items.size()) return reply(ok());  // nothing there: nothing removed
    auto listing = item_listing(call, items[at]);
    menu.remove(items[at]);
    reply(ok(listing));
  };
  family["items"] = [](const Call& call, const Reply& reply) {
    nlohmann::json listing = nlohmann::json::array();
    for (const auto& item : menu_of(call, rid_argument(call)).items())
      listing.push_back(item_listing(call, item));
    reply(ok(listing));
  };
  family["get"] = [](const Call& call, const Reply& reply) {
    const std::string id = string_argument(member(call.args, "id"), "id");
    for (const auto& item : menu_of(call, rid_argument(call)).items())
      if (item.id() == id) return reply(ok(item_listing(call, item)));
    reply(ok());
  };
  family["popup"] = [](const Call& call, const Reply& reply) {
    const auto menu = menu_of(call, rid_argument(call));
    std::string label = call.window_label;
    if (member(call.args, "window").is_string())
      label = member(call.args, "window").get<std::string>();
    auto window = call.app.window(label);
    if (!window) throw std::invalid_argument("window not found");
    auto shown = menu.popup(*window);
    reply(shown ? ok() : error(shown.error().message));
  };
  family["text"] = on_item([](const Call&, const platform::MenuItem& item, const Reply& reply) {
    auto text = item.text();
    reply(text ? ok(*text) : error(text.error().message));
  });
  family["set_text"] =
      on_item([](const Call& call, const platform::MenuItem& item, const Reply& reply) {
        item.set_text(string_argument(member(call.args, "text"), "text"));
        reply(ok());
      });
  family["is_enabled"] =
      on_item([](const Call&, const platform::MenuItem& item, const Reply& reply) {
        auto enabled = item.is_enabled();
        reply(enabled ? ok(*enabled) : error(enabled.error().message));
      });
  family["set_enabled"] =
      on_item([](const Call& call, const platform::MenuItem& item, const Reply& reply) {
        item.set_enabled(bool_argument(member(call.args, "enabled"), "enabled"));
        reply(ok());
      });
  family["is_checked"] =
      on_item([](const Call&, const platform::MenuItem& item, const Reply& reply) {
        auto checked = item.is_checked();
        reply(checked ? ok(*checked) : error(checked.error().message));
      });
  family["set_checked"] =
      on_item([](const Call& call, const platform::MenuItem& item, const Reply& reply) {
        item.set_checked(bool_argument(member(call.args, "checked"), "checked"));
        reply(ok());
      });
  family["set_accelerator"] =
      on_item([](const Call& call, const platform::MenuItem& item, const Reply& reply) {
        const auto& accelerator = member(call.args, "accelerator");
        if (accelerator.is_null()) {
          platform::clear_item_accelerator(item);
          return reply(ok());
        }
        auto parsed = capture::parse_accelerator(string_argument(accelerator, "accelerator"));
        if (!parsed) return reply(error("invalid accelerator: " + parsed.error().message));
        auto set = platform::set_item_accelerator(item, parsed->modifiers, parsed->keysym);
        reply(set ? ok() : error(set.error().message));
      });
  family["set_icon"] =
      on_item([](const Call& call, const platform::MenuItem& item, const Reply& reply) {
        platform::set_item_icon(item, icon_argument(call, member(call.args, "icon")));
        reply(ok());
      });
  family["set_as_app_menu"] = unsupported("set_as_app_menu");
  family["set_as_help_menu_for_nsapp"] = unsupported("set_as_help_menu_for_nsapp");
  family["set_as_window_menu"] = unsupported("set_as_window_menu");
  family["set_as_windows_menu_for_nsapp"] = unsupported("set_as_windows_menu_for_nsapp");
  return family;
}

// --- tray ----------------------------------------------------------------

std::shared_ptr<TrayResource> tray_by_id(const Call& call, const std::string& id) {
  for (const auto& [rid, held] : call.bridge.resources().all(call.webview_label))
    if (auto tray = std::dynamic_pointer_cast<TrayResource>(held); tray && tray->id == id)
      return tray;
  return nullptr;
}

void refuse_shell_tray(const std::string& id) {
  if (id == shell_tray_id)
    throw std::invalid_argument("the tray icon \"quill\" belongs to the shell");
}

std::optional<platform::Menu> menu_argument(const Call& call, const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_unsigned()) throw std::invalid_argument("menu must be a menu resource id");
  return menu_of(call, value.get<std::uint32_t>());
}

template <class Operation>
CommandHandler on_tray(Operation operation) {
  return [operation](const Call& call, const Reply& reply) {
    auto tray = resource<TrayResource>(call, rid_argument(call));
    platform::Result<void> done = operation(call, *tray);
    reply(done ? ok() : error(done.error().message));
  };
}

Family make_tray_family() {
  Family family;
  family["new"] = [](const Call& call, const Reply& reply) {
    const auto& options = member(call.args, "options");
    std::string id = member(options, "id").is_string() ? member(options, "id").get<std::string>()
                                                       : new_item_id();
    refuse_shell_tray(id);
    if (platform::has_tray_icon(call.app, id))
      throw std::invalid_argument("a tray icon with the id " + id + " exists");
    auto menu = menu_argument(call, member(options, "menu"));
    auto icon = icon_argument(call, member(options, "icon"));
    platform::TraySpec spec{id, std::nullopt, {}};
    if (member(options, "tooltip").is_string())
      spec.tooltip = member(options, "tooltip").get<std::string>();
    auto added = platform::add_tray_icon(call.app, spec, menu ? *menu : platform::Menu::create({}));
    if (!added) return reply(error(added.error().message));
    auto tray = std::make_shared<TrayResource>(call.app, id);
    if (icon) (void)platform::set_tray_image(call.app, id, icon);
    if (member(options, "title").is_string())
      (void)platform::set_tray_title(call.app, id, member(options, "title").get<std::string>());
    reply(ok(nlohmann::json::array({call.bridge.resources().add(call.webview_label, tray), id})));
  };
  family["get_by_id"] = [](const Call& call, const Reply& reply) {
    const std::string id = string_argument(member(call.args, "id"), "id");
    refuse_shell_tray(id);
    auto tray = tray_by_id(call, id);
    reply(tray ? ok(call.bridge.resources().id_of(call.webview_label, tray.get())) : ok());
  };
  family["remove_by_id"] = [](const Call& call, const Reply& reply) {
    const std::string id = string_argument(member(call.args, "id"), "id");
    refuse_shell_tray(id);
    auto tray = tray_by_id(call, id);
    if (!tray) throw std::invalid_argument("no tray icon with the id " + id);
    call.bridge.resources().close(call.webview_label,
                                  call.bridge.resources().id_of(call.webview_label, tray.get()));
    reply(ok());
  };
  family["set_icon"] = on_tray([](const Call& call, const TrayResource& tray) {
    return platform::set_tray_image(call.app, tray.id,
                                    icon_argument(call, member(call.args, "icon")));
  });
  family["set_icon_with_as_template"] = family["set_icon"];
  family["set_menu"] = on_tray([](const Call& call, const TrayResource& tray) {
    return platform::set_tray_menu(call.app, tray.id,
                                   menu_argument(call, member(call.args, "menu")));
  });
  family["set_tooltip"] = on_tray([](const Call& call, const TrayResource& tray) {
    const auto& tooltip = member(call.args, "tooltip");
    return platform::set_tray_tooltip(call.app, tray.id,
                                      tooltip.is_null() ? "" : string_argument(tooltip, "tooltip"));
  });
  family["set_title"] = on_tray([](const Call& call, const TrayResource& tray) {
    const auto& title = member(call.args, "title");
    return platform::set_tray_title(call.app, tray.id,
                                    title.is_null() ? "" : string_argument(title, "title"));
  });
  family["set_visible"] = on_tray([](const Call& call, const TrayResource& tray) {
    return platform::set_tray_visible(call.app, tray.id,
                                      bool_argument(member(call.args, "visible"), "visible"));
  });
  // Template icons are a rendering hint of another desktop; the icon is shown as given.
  family["set_icon_as_template"] =
      on_tray([](const Call& call, const TrayResource&) -> platform::Result<void> {
        (void)bool_argument(member(call.args, "asTemplate"), "asTemplate");
        return {};
      });
  // Icons go to a private folder of the shell's own; a page cannot choose it.
  family["set_temp_dir_path"] =
      on_tray([](const Call&, const TrayResource&) -> platform::Result<void> { return {}; });
  // The desktop's notification area decides which click opens the menu.
  family["set_show_menu_on_left_click"] =
      on_tray([](const Call& call, const TrayResource&) -> platform::Result<void> {
        (void)bool_argument(member(call.args, "onLeft"), "onLeft");
        return {};
      });
  return family;
}

}  // namespace

Family image_family() { return make_image_family(); }
Family menu_family() { return make_menu_family(); }
Family tray_family() { return make_tray_family(); }

}  // namespace tevani::bridge
