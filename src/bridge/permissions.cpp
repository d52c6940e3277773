/*
 * Decides whether a command may run for a given window label and origin. resolve expands each
 * capability set into grants, which say who may call, and full command names, which say what, and
 * stores the grants under each name. allows then needs one lookup and a scan of that command's
 * grants. Whatever has no matching grant is refused, so a mistake in a set tends to show up as a
 * missing permission.
 */
#include "bridge/permissions.hpp"

#include <algorithm>

#include "base/label_glob.hpp"
#include "bridge/names.hpp"
#include "capture/capture_window.hpp"
#include "window/main_window.hpp"

namespace tevani::bridge {
namespace {

bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return base::glob_match(pattern, text); });
}

// Local and remote grants do not overlap: a local page cannot pass by a remote pattern, and a
// remote page without a URL matches nothing.
bool origin_matches(const Grant& grant, const CallOrigin& origin) {
  if (grant.local) return origin.local;
  return !origin.local && origin.url && grant.pattern && grant.pattern->matches(*origin.url);
}

// Both halves must hold within the same grant; the window of one and the origin of another do not
// add up.
bool grant_matches(const Grant& grant, std::string_view window, const CallOrigin& origin) {
  return origin_matches(grant, origin) && any_glob(grant.windows, window);
}

}  // namespace

// The names are bare; resolve adds the family, so "close" under "resources" becomes
// "plugin:resources|close". An entry added here is granted to every set that holds "core:default"
// or the default of that family.
const std::map<std::string, std::vector<std::string>>& core_default_commands() {
  static const std::map<std::string, std::vector<std::string>> defaults{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", names::version_command}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return defaults;
}

PermissionTable PermissionTable::resolve(const std::vector<CapabilitySet>& sets) {
  PermissionTable table;
  for (const CapabilitySet& set : sets) {
    std::vector<Grant> grants;
    if (set.local) grants.push_back(Grant{true, std::nullopt, set.windows});
    // A pattern that does not parse is dropped without a report, which can only narrow access.
    for (const std::string& text : set.remote_patterns)
      if (auto pattern = base::UrlPattern::parse(text))
        grants.push_back(Grant{false, *pattern, set.windows});

    std::vector<std::string> commands;
    for (const std::string& permission : set.permissions) {
      // This test has to come first. "core:default" also passes the next one, since both ends
      // share its colon, and the length worked out there would wrap below zero and yield a family
      // called "default".
      if (permission == "core:default") {
        for (const auto& [family, names] : core_default_commands())
          for (const auto& command : names) commands.push_back("plugin:" + family + "|" + command);
      } else if (permission.starts_with("core:") && permission.ends_with(":default")) {
        // Cuts off "core:" (5 characters) and ":default" (8): "core:window:default" has 19, which
        // leaves the 6 of "window". An unknown family adds no commands.
        const std::string family = permission.substr(5, permission.size() - 5 - 8);
        if (auto found = core_default_commands().find(family);
            found != core_default_commands().end())
          for (const auto& command : found->second)
            commands.push_back("plugin:" + family + "|" + command);
      } else {
        // "[core:]family:allow-command" names a single command.
        const std::string name =
            permission.starts_with("core:") ? permission.substr(5) : permission;
        // "core:window:allow-hide" arrives here as "window:allow-hide", splits at the first colon,
        // loses "allow-" and ends as "plugin:window|hide". Dashes turn into underscores because
        // command names are written with them. A permission without a colon is skipped.
        const auto colon = name.find(':');
        if (colon == std::string::npos) continue;
        std::string command = name.substr(colon + 1);
        if (command.starts_with("allow-")) command = command.substr(6);
        std::replace(command.begin(), command.end(), '-', '_');
        commands.push_back("plugin:" + name.substr(0, colon) + "|" + command);
      }
    }
    for (const std::string& command : commands) {
      // Grants from several sets add up under one command. A set without usable grants still
      // creates the key, but its empty list allows nothing.
      auto& list = table.allowed_[command];
      list.insert(list.end(), grants.begin(), grants.end());
    }
  }
  return table;
}

PermissionTable PermissionTable::built_in(const base::Url& production, const base::Url& second,
                                          const base::Url& development) {
  // Fields in order: name, windows, local, remote patterns, permissions. The first set has no
  // remote patterns, so it grants nothing to remote pages. The capture window may call a single
  // command, "plugin:window|hide", which is not among the window defaults.
  return resolve({
      {"default", {window::main_label}, true, {}, {"core:default"}},
      {"capture",
       {capture::capture_label},
       true,
       {production.origin() + "/*", second.origin() + "/*", development.origin() + "/*"},
       {"core:window:allow-hide"}},
  });
}

bool PermissionTable::allows(std::string_view command, std::string_view window,
                             const CallOrigin& origin) const {
  // The command must be in its full form, such as "plugin:event|listen"; the map's transparent
  // comparison finds it without building a string.
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return false;
  return std::ranges::any_of(
      allowed->second, [&](const Grant& grant) { return grant_matches(grant, window, origin); });
}

// Origins are left out of account, so a command listed here can still be refused by allows for a
// particular page. Names come out sorted and once each, as they are map keys.
std::vector<std::string> PermissionTable::commands_for(std::string_view window) const {
  std::vector<std::string> commands;
  for (const auto& [command, grants] : allowed_)
    if (std::ranges::any_of(grants,
                            [&](const Grant& grant) { return any_glob(grant.windows, window); }))
      commands.push_back(command);
  return commands;
}

bool is_local_origin(const base::Url& url, const base::Url& production) {
  // The shell serves no content of its own, but its content origin stays local.
  if (url.scheme() == "quill" && url.host() == std::optional<std::string>("localhost")) return true;
  // Scheme, host and port must all agree; the path plays no part.
  return url.scheme() == production.scheme() && url.host() == production.host() &&
         url.port() == production.port();
}

}  // namespace tevani::bridge
