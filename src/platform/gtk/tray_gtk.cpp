// GTK adapter of tray icons, over the app indicator library.
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/menu_gtk.hpp"
#include "platform/tray_icon.hpp"
#include "platform/window.hpp"

namespace tevani::platform {
namespace {

// The few entry points of the app indicator library that the tray uses.
struct Indicator {
  using New = GObject* (*)(const gchar*, const gchar*, int);
  using SetStatus = void (*)(GObject*, int);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetThemePath = void (*)(GObject*, const gchar*);
  using SetIcon = void (*)(GObject*, const gchar*, const gchar*);
  using SetTitle = void (*)(GObject*, const gchar*);
  New create = nullptr;
  SetTitle set_title = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetThemePath set_theme_path = nullptr;
  SetIcon set_icon = nullptr;

  static const Indicator* load() {
    static const std::optional<Indicator> library = []() -> std::optional<Indicator> {
      void* handle = nullptr;
      for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
        if (handle = dlopen(name, RTLD_NOW | RTLD_LOCAL); handle != nullptr) break;
      if (handle == nullptr) return std::nullopt;
      Indicator indicator;
      indicator.create = reinterpret_cast<New>(dlsym(handle, "app_indicator_new"));
      indicator.set_status = reinterpret_cast<SetStatus>(dlsym(handle, "app_indicator_set_status"));
      indicator.set_menu = reinterpret_cast<SetMenu>(dlsym(handle, "app_indicator_set_menu"));
      indicator.set_theme_path =
          reinterpret_cast<SetThemePath>(dlsym(handle, "app_indicator_set_icon_theme_path"));
      indicator.set_icon = reinterpret_cast<SetIcon>(dlsym(handle, "app_indicator_set_icon_full"));
      indicator.set_title = reinterpret_cast<SetTitle>(dlsym(handle, "app_indicator_set_title"));
      if (!indicator.create || !indicator.set_status || !indicator.set_menu ||
          !indicator.set_theme_path || !indicator.set_icon || !indicator.set_title)
        return std::nullopt;
      return indicator;
    }();
    return library ? &*library : nullptr;
  }
};

constexpr int category_application_status = 0;
constexpr int status_passive = 0;
constexpr int status_active = 1;

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// An XEmbed system tray on an X11 screen, where the indicator falls back to.
bool system_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  return XGetSelectionOwner(
             xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

// A notification area hands the item an activation token just before it
// activates one of its menu entries, so that the window the entry brings
// forward may take the focus. The library's item has no such method: the
// call is answered here, before the library would refuse it.
GDBusMessage* take_activation_token(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                                    gpointer) noexcept {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_member(message), "ProvideXdgActivationToken") != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
      !g_str_has_prefix(g_dbus_message_get_path(message), "/org/ayatana/NotificationItem/"))
    return message;
  GVariant* body = g_dbus_message_get_body(message);
  if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
    const gchar* token = nullptr;
    g_variant_get(body, "(&s)", &token);
    use_activation_token(token);
  }
  auto reply = detail::adopt(g_dbus_message_new_method_reply(message));
  g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(message);
  return nullptr;
}

void take_activation_tokens() {
  if (auto bus = detail::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)))
    g_dbus_connection_add_filter(bus.get(), take_activation_token, nullptr, nullptr);
}

// The watch of the notification area; lives as long as the process.
struct AreaWatch {
  std::function<void(bool)> decided;
  bool present = false;
};

// What the tray keeps for the rest of the run.
struct TrayIcons {
  std::mutex mutex;
  std::map<std::string, GObject*, std::less<>> indicators;
  std::map<std::string, std::shared_ptr<Menu::State>, std::less<>> menus;
  std::map<std::string, std::string, std::less<>> tooltips;
  std::map<std::string, std::string, std::less<>> icon_names;
  std::optional<std::filesystem::path> icon_folder;
  bool reported = false;
};

// The indicator takes icons by name from a folder: the pixels go to a
// private temporary folder, removed at exit.
std::optional<std::string> write_icon(TrayIcons& icons, const std::string& id,
                                      const RgbaImage& image) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return std::nullopt;
  if (!icons.icon_folder) {
    gchar* folder = g_dir_make_tmp("tevani-tray-XXXXXX", nullptr);
    if (folder == nullptr) return std::nullopt;
    icons.icon_folder = folder;
    g_free(folder);
  }
  auto pixbuf =
      detail::adopt(gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                             image.height, image.width * 4, nullptr, nullptr));
  std::string name = "tray-" + std::to_string(std::hash<std::string>{}(id));
  const std::string file = (*icons.icon_folder / (name + ".png")).string();
  const bool saved = gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", nullptr, nullptr) != FALSE;
  pixbuf.reset();
  if (!saved) return std::nullopt;
  return name;
}

std::optional<std::string> write_icon(TrayIcons& icons, const std::string& id, const Image& image) {
  if (image.rgba.empty()) return std::nullopt;
  const RgbaImage view{static_cast<int>(image.width), static_cast<int>(image.height),
                       image.rgba.data()};
  // A new name for each picture: the desktop caches icons by name.
  static unsigned serial = 0;
  return write_icon(icons, id + "-" + std::to_string(++serial), view);
}

void report_once(TrayIcons& icons, const char* message) {
  if (icons.reported) return;
  icons.reported = true;
  std::fprintf(stderr, "[tray] %s\n", message);
}

}  // namespace

void watch_notification_area(std::chrono::milliseconds grace,
                             std::function<void(bool present)> decided) {
  // Shared by the name watch and the timer, both kept for the rest of the run.
  auto* watch = new AreaWatch{std::move(decided)};
  g_bus_watch_name(
      G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) noexcept {
        auto* area = static_cast<AreaWatch*>(data);
        if (std::exchange(area->present, true)) return;
        area->decided(true);
      },
      nullptr, watch, nullptr);
  // Leaves a watcher that comes with the session a moment to appear.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(grace.count()),
      [](gpointer data) noexcept -> gboolean {
        auto* area = static_cast<AreaWatch*>(data);
        if (area->present) return G_SOURCE_REMOVE;
        if (system_tray_present()) {
          area->present = true;
          area->decided(true);
        } else {
          area->decided(false);
        }
        return G_SOURCE_REMOVE;
      },
      watch, nullptr);
}

base::Result<void> add_tray_icon(const App& app, const TraySpec& spec, const Menu& menu) {
  if (app.try_state<TrayIcons>() == nullptr) {
    app.manage(std::make_shared<TrayIcons>());
    take_activation_tokens();
    app.at_cleanup([app] {
      auto& icons = app.state<TrayIcons>();
      std::lock_guard lock(icons.mutex);
      if (!icons.icon_folder) return;
      std::error_code ignored;
      std::filesystem::remove_all(*icons.icon_folder, ignored);
    });
  }
  auto& icons = app.state<TrayIcons>();
  std::lock_guard lock(icons.mutex);
  if (icons.menus.contains(spec.id))
    return base::fail("a tray icon with the id " + spec.id + " exists");
  // The menu lives as long as its icon, whether or not the desktop shows it.
  icons.menus.emplace(spec.id, menu.state());
  icons.tooltips[spec.id] = spec.tooltip;
  const Indicator* library = Indicator::load();
  if (library == nullptr) {
    report_once(icons, "no app indicator library is installed; running without a tray icon");
    return {};
  }
  std::optional<std::string> icon =
      spec.icon ? write_icon(icons, spec.id, *spec.icon) : std::nullopt;
  GObject* indicator =
      library->create(spec.id.c_str(), icon ? icon->c_str() : "", category_application_status);
  if (indicator == nullptr) return base::fail("the tray icon could not be created");
  if (icon) {
    library->set_theme_path(indicator, icons.icon_folder->c_str());
    library->set_icon(indicator, icon->c_str(), spec.tooltip.c_str());
    icons.icon_names[spec.id] = *icon;
  }
  library->set_menu(indicator, menu.state()->menu.get());
  library->set_status(indicator, status_active);
  icons.indicators.emplace(spec.id, indicator);
  return {};
}

namespace {

// Runs the change on the icon with the id: with the library's object when
// the desktop shows one, with none when it does not (the change is moot).
template <class Change>
base::Result<void> change_tray(const App& app, const std::string& id, Change change) {
  auto* icons = app.try_state<TrayIcons>();
  if (icons == nullptr) return base::fail("no tray icon with the id " + id);
  std::lock_guard lock(icons->mutex);
  if (!icons->menus.contains(id)) return base::fail("no tray icon with the id " + id);
  const Indicator* library = Indicator::load();
  auto found = icons->indicators.find(id);
  change(*icons, library,
         found != icons->indicators.end() && library != nullptr ? found->second : nullptr);
  return {};
}

}  // namespace

bool has_tray_icon(const App& app, const std::string& id) {
  auto* icons = app.try_state<TrayIcons>();
  if (icons == nullptr) return false;
  std::lock_guard lock(icons->mutex);
  return icons->menus.contains(id);
}

base::Result<void> remove_tray_icon(const App& app, const std::string& id) {
  auto* icons = app.try_state<TrayIcons>();
  if (icons == nullptr) return base::fail("no tray icon with the id " + id);
  std::shared_ptr<Menu::State> menu;
  // Declared after the menu: the indicator is let go first.
  detail::GObjectPtr<GObject> indicator;
  {
    std::lock_guard lock(icons->mutex);
    auto found = icons->menus.find(id);
    if (found == icons->menus.end()) return base::fail("no tray icon with the id " + id);
    menu = std::move(found->second);
    icons->menus.erase(found);
    icons->tooltips.erase(id);
    icons->icon_names.erase(id);
    if (auto held = icons->indicators.find(id); held != icons->indicators.end()) {
      indicator = detail::adopt(held->second);
      icons->indicators.erase(held);
    }
  }
  if (indicator != nullptr) {
    // Passive first, so that hosts drop the item before its objects leave the bus.
    if (const Indicator* library = Indicator::load())
      library->set_status(indicator.get(), status_passive);
  }
  return {};
}

base::Result<void> set_tray_image(const App& app, const std::string& id,
                                  const std::optional<Image>& icon) {
  return change_tray(app, id, [&](TrayIcons& icons, const Indicator* library, GObject* indicator) {
    std::optional<std::string> name = icon ? write_icon(icons, id, *icon) : std::nullopt;
    if (name)
      icons.icon_names[id] = *name;
    else
      icons.icon_names.erase(id);
    if (indicator == nullptr) return;
    if (name) library->set_theme_path(indicator, icons.icon_folder->c_str());
    library->set_icon(indicator, name ? name->c_str() : "", icons.tooltips[id].c_str());
  });
}

base::Result<void> set_tray_menu(const App& app, const std::string& id,
                                 const std::optional<Menu>& menu) {
  return change_tray(app, id, [&](TrayIcons& icons, const Indicator* library, GObject* indicator) {
    // The indicator needs a menu; an empty one stands for none.
    auto state = menu ? menu->state() : Menu::create({}).state();
    icons.menus[id] = state;
    if (indicator != nullptr) library->set_menu(indicator, state->menu.get());
  });
}

base::Result<void> set_tray_tooltip(const App& app, const std::string& id,
                                    const std::string& tooltip) {
  // The indicator has no tooltip of its own; its icon's description is what hosts show.
  return change_tray(app, id, [&](TrayIcons& icons, const Indicator* library, GObject* indicator) {
    icons.tooltips[id] = tooltip;
    auto name = icons.icon_names.find(id);
    if (indicator != nullptr && name != icons.icon_names.end())
      library->set_icon(indicator, name->second.c_str(), tooltip.c_str());
  });
}

base::Result<void> set_tray_title(const App& app, const std::string& id, const std::string& title) {
  return change_tray(app, id, [&](TrayIcons&, const Indicator* library, GObject* indicator) {
    if (indicator != nullptr) library->set_title(indicator, title.c_str());
  });
}

base::Result<void> set_tray_visible(const App& app, const std::string& id, bool visible) {
  return change_tray(app, id, [&](TrayIcons&, const Indicator* library, GObject* indicator) {
    if (indicator != nullptr)
      library->set_status(indicator, visible ? status_active : status_passive);
  });
}

}  // namespace tevani::platform
