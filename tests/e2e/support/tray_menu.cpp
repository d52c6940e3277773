/*
 * Finds an application's tray menu on the test bus and operates it the way a desktop panel would.
 * The search goes from a process id to the bus names it owns and asks each unique name for a menu
 * at the path derived from the tray id. The resulting TrayMenu keeps the connection, owner and
 * path, and every later read or click is a new blocking call to the application. Nothing is
 * cached, so entries reflect the menu at the time of asking.
 */
#include "tray_menu.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "bus_service.hpp"
#include "process.hpp"

namespace tevani::e2e {
namespace {

GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = connect_to_bus(address, &error);
  if (connection == nullptr) {
    // The message is copied out first because freeing the error frees its text too.
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot reach the test bus: " + message);
  }
  return connection;
}

GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const char* interface, const char* method, GVariant* parameters) {
  // Null stands for every kind of failure, including no answer within 5000 ms, and the reason is
  // dropped. A reply belongs to the caller. Floating parameters are consumed by the call, so
  // callers build new ones each time.
  return g_dbus_connection_call_sync(connection, destination.c_str(), path.c_str(), interface,
                                     method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                     nullptr, nullptr);
}

std::vector<std::string> names_of(GDBusConnection* connection, pid_t pid) {
  std::vector<std::string> names;
  GVariant* reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr);
  if (reply == nullptr) return names;
  GVariantIter* iterator = nullptr;
  g_variant_get(reply, "(as)", &iterator);
  const gchar* name = nullptr;
  // The loop manages the borrowed name itself, so skipping a round with continue leaks nothing.
  while (g_variant_iter_loop(iterator, "&s", &name)) {
    GVariant* owner =
        call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    // A name may leave the bus between being listed and being asked about; it is then passed over.
    if (owner == nullptr) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner, "(u)", &owner_pid);
    g_variant_unref(owner);
    if (static_cast<pid_t>(owner_pid) == pid) names.emplace_back(name);
  }
  g_variant_iter_free(iterator);
  g_variant_unref(reply);
  return names;
}

TrayEntry read_entry(GVariant* item) {
  TrayEntry entry;
  GVariant* properties = nullptr;
  g_variant_get(item, "(i@a{sv}av)", &entry.id, &properties, nullptr);
  // Items may leave out properties that have their default value, so the type is preset. The
  // lookups below write only when the key exists with the expected type, which leaves the entry's
  // other fields at their initial values.
  entry.type = "standard";
  GVariantDict dict;
  g_variant_dict_init(&dict, properties);
  const gchar* text = nullptr;
  if (g_variant_dict_lookup(&dict, "type", "&s", &text)) entry.type = text;
  if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
  if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text)) entry.toggle_type = text;
  gboolean flag = TRUE;
  if (g_variant_dict_lookup(&dict, "enabled", "b", &flag)) entry.enabled = flag;
  if (g_variant_dict_lookup(&dict, "visible", "b", &flag)) entry.visible = flag;
  gint32 state = -1;
  if (g_variant_dict_lookup(&dict, "toggle-state", "i", &state)) entry.toggle_state = state;
  g_variant_dict_clear(&dict);
  g_variant_unref(properties);
  return entry;
}

}  // namespace

std::vector<std::string> bus_names_of(const std::string& bus_address, pid_t pid) {
  GDBusConnection* connection = connect(bus_address);
  auto names = names_of(connection, pid);
  g_object_unref(connection);
  return names;
}

std::optional<TrayMenu> TrayMenu::find(const std::string& bus_address, pid_t pid,
                                       const std::string& tray_id,
                                       std::chrono::milliseconds timeout) {
  GDBusConnection* connection = connect(bus_address);
  // The library writes "-" in an id as "_", which object paths allow.
  std::string path = "/org/ayatana/NotificationItem/" + tray_id + "/Menu";
  // The fixed parts of the path contain no dash, so only the id changes: "my-app" gives
  // "/org/ayatana/NotificationItem/my_app/Menu".
  std::replace(path.begin(), path.end(), '-', '_');
  std::optional<std::string> owner;
  wait_until(
      [&] {
        for (const auto& name : names_of(connection, pid)) {
          // Unique names begin with a colon. Well-known names are skipped because they lead to a
          // connection already listed under its unique name.
          if (name.empty() || name[0] != ':') continue;
          // Asks for the root item, id 0, one level deep; the empty list of property names
          // requests all properties.
          GVariant* layout = call(connection, name, path, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
          if (layout == nullptr) continue;
          // Wait until the menu has its items.
          GVariant* root = nullptr;
          guint32 revision = 0;
          g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
          GVariant* children = g_variant_get_child_value(root, 2);
          const bool filled = g_variant_n_children(children) > 0;
          g_variant_unref(children);
          g_variant_unref(root);
          g_variant_unref(layout);
          if (filled) {
            owner = name;
            return true;
          }
        }
        // Polling goes on, since the application may not have joined the bus or filled its menu
        // yet. The deadline is checked only between rounds, so slow calls can stretch the wait
        // beyond the timeout.
        return false;
      },
      timeout);
  if (!owner) {
    g_object_unref(connection);
    return std::nullopt;
  }
  // The connection's reference passes to the TrayMenu, whose destructor releases it; the branch
  // above has to release it itself.
  return TrayMenu(connection, *owner, path);
}

TrayMenu::TrayMenu(GDBusConnection* connection, std::string owner, std::string path)
    : connection_(connection), owner_(std::move(owner)), path_(std::move(path)) {}

TrayMenu::TrayMenu(TrayMenu&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      owner_(std::move(other.owner_)),
      path_(std::move(other.path_)) {}

TrayMenu::~TrayMenu() {
  if (connection_ != nullptr) g_object_unref(connection_);
}

std::vector<TrayEntry> TrayMenu::entries() {
  std::vector<TrayEntry> entries;
  GVariant* layout = call(connection_, owner_, path_, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  // A failed call gives an empty list, which callers cannot tell from a menu without items.
  if (layout == nullptr) return entries;
  GVariant* root = nullptr;
  guint32 revision = 0;
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children are variants wrapped in variants, so the item has to be unboxed, and both layers
    // hold a reference to release.
    GVariant* item = g_variant_get_variant(boxed);
    entries.push_back(read_entry(item));
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return entries;
}

std::optional<TrayEntry> TrayMenu::entry(const std::string& label) {
  // The label must match exactly, and the first of several equal ones wins.
  for (auto& entry : entries())
    if (entry.label == label) return entry;
  return std::nullopt;
}

bool TrayMenu::click(const std::string& label) {
  // Looking the entry up again gives the id the menu uses now, as ids may change when it is
  // rebuilt.
  auto found = entry(label);
  if (!found) return false;
  GVariant* reply = call(connection_, owner_, path_, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", found->id, "clicked", g_variant_new_int32(0), 0u));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  // True means that the application answered the event call, not that the action behind the entry
  // has finished.
  return true;
}

bool TrayMenu::provide_activation_token(const std::string& token) {
  // The token goes to the tray item, whose path is the menu's without its last part:
  // ".../my_app/Menu" becomes ".../my_app".
  const std::string item = path_.substr(0, path_.rfind("/Menu"));
  GVariant* reply = call(connection_, owner_, item, "org.kde.StatusNotifierItem",
                         "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()));
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace tevani::e2e
