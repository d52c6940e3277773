// The "tray" family: tray icons that a page puts in the notification area,
// beside the shell's own, which no page may reach.
#include "bridge/arguments.hpp"
#include "bridge/bridge.hpp"
#include "bridge/page_objects.hpp"
#include "platform/menu.hpp"
#include "platform/tray_icon.hpp"
#include "tray/tray.hpp"

namespace tevani::bridge {
namespace {

using base::Result;

std::shared_ptr<TrayResource> tray_by_id(const Call& call, const std::string& id) {
  for (const auto& [rid, held] : call.bridge.resources().all(call.webview_label))
    if (auto tray = std::dynamic_pointer_cast<TrayResource>(held); tray && tray->id == id)
      return tray;
  return nullptr;
}

// The id argument of a page's tray icon: never the shell's own.
Result<std::string> page_tray_id(const nlohmann::json& value) {
  auto id = string_argument(value, "id");
  if (id && *id == tray::tray_id)
    return base::fail("the tray icon \"" + std::string(tray::tray_id) + "\" belongs to the shell");
  return id;
}

Result<std::optional<platform::Menu>> menu_argument(const Call& call, const nlohmann::json& value) {
  if (value.is_null()) return std::optional<platform::Menu>();
  const auto rid = id_argument(value, "menu", "a menu resource id");
  if (!rid) return std::unexpected(rid.error());
  auto menu = menu_of(call, *rid);
  if (!menu) return std::unexpected(menu.error());
  return std::optional<platform::Menu>(std::move(*menu));
}

// A change to the tray icon that "rid" names.
template <class Operation>
CommandHandler on_tray(Operation operation) {
  return [operation](const Call& call) -> Outcome {
    auto tray = named_resource<TrayResource>(call);
    if (!tray) return std::unexpected(tray.error());
    return outcome_of(operation(call, **tray));
  };
}

// Sets a text of the tray icon that "rid" names; null clears it.
template <class Setter>
CommandHandler set_tray_text(const char* name, Setter setter) {
  return on_tray([name, setter](const Call& call, const TrayResource& tray) -> Result<void> {
    const auto text = optional_string_argument(member(call.args, name), name);
    if (!text) return std::unexpected(text.error());
    return setter(call.app, tray.id, text->value_or(""));
  });
}

// A setting this desktop has no use for: checked, then left alone.
CommandHandler ignored_flag(const char* name) {
  return on_tray([name](const Call& call, const TrayResource&) -> Result<void> {
    if (auto flag = bool_argument(member(call.args, name), name); !flag)
      return std::unexpected(flag.error());
    return {};
  });
}

Outcome new_tray(const Call& call) {
  const auto& options = member(call.args, "options");
  const auto& named = member(options, "id");
  const auto id = named.is_string() ? page_tray_id(named) : Result<std::string>(new_item_id());
  if (!id) return std::unexpected(id.error());
  if (platform::has_tray_icon(call.app, *id))
    return base::fail("a tray icon with the id " + *id + " exists");
  auto menu = menu_argument(call, member(options, "menu"));
  if (!menu) return std::unexpected(menu.error());
  auto icon = icon_argument(call, member(options, "icon"));
  if (!icon) return std::unexpected(icon.error());
  platform::TraySpec spec{*id, std::nullopt, {}};
  if (member(options, "tooltip").is_string())
    spec.tooltip = member(options, "tooltip").get<std::string>();
  auto added = platform::add_tray_icon(call.app, spec, *menu ? **menu : platform::Menu::create({}));
  if (!added) return std::unexpected(added.error());
  auto tray = std::make_shared<TrayResource>(call.app, *id);
  if (*icon) (void)platform::set_tray_image(call.app, *id, *icon);
  if (member(options, "title").is_string())
    (void)platform::set_tray_title(call.app, *id, member(options, "title").get<std::string>());
  return ok(nlohmann::json::array({call.bridge.resources().add(call.webview_label, tray), *id}));
}

}  // namespace

Family tray_family() {
  Family family;
  family["new"] = new_tray;
  family["get_by_id"] = [](const Call& call) -> Outcome {
    const auto id = page_tray_id(member(call.args, "id"));
    if (!id) return std::unexpected(id.error());
    auto tray = tray_by_id(call, *id);
    return tray ? ok(call.bridge.resources().id_of(call.webview_label, tray.get())) : ok();
  };
  family["remove_by_id"] = [](const Call& call) -> Outcome {
    const auto id = page_tray_id(member(call.args, "id"));
    if (!id) return std::unexpected(id.error());
    auto tray = tray_by_id(call, *id);
    if (!tray) return base::fail("no tray icon with the id " + *id);
    call.bridge.resources().close(call.webview_label,
                                  call.bridge.resources().id_of(call.webview_label, tray.get()));
    return ok();
  };
  family["set_icon"] = on_tray([](const Call& call, const TrayResource& tray) -> Result<void> {
    const auto icon = icon_argument(call, member(call.args, "icon"));
    if (!icon) return std::unexpected(icon.error());
    return platform::set_tray_image(call.app, tray.id, *icon);
  });
  family["set_icon_with_as_template"] = family["set_icon"];
  family["set_menu"] = on_tray([](const Call& call, const TrayResource& tray) -> Result<void> {
    const auto menu = menu_argument(call, member(call.args, "menu"));
    if (!menu) return std::unexpected(menu.error());
    return platform::set_tray_menu(call.app, tray.id, *menu);
  });
  family["set_tooltip"] = set_tray_text("tooltip", platform::set_tray_tooltip);
  family["set_title"] = set_tray_text("title", platform::set_tray_title);
  family["set_visible"] = on_tray([](const Call& call, const TrayResource& tray) -> Result<void> {
    const auto visible = bool_argument(member(call.args, "visible"), "visible");
    if (!visible) return std::unexpected(visible.error());
    return platform::set_tray_visible(call.app, tray.id, *visible);
  });
  // Template icons are a rendering hint of another desktop; the icon is shown as given.
  family["set_icon_as_template"] = ignored_flag("asTemplate");
  // Icons go to a private folder of the shell's own; a page cannot choose it.
  family["set_temp_dir_path"] =
      on_tray([](const Call&, const TrayResource&) -> Result<void> { return {}; });
  // The desktop's notification area decides which click opens the menu.
  family["set_show_menu_on_left_click"] = ignored_flag("onLeft");
  return family;
}

}  // namespace tevani::bridge
