// GTK adapter of menus, and the tray icon over the app indicator library.
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/main_thread.hpp"
#include "platform/tray.hpp"

namespace tevani::platform {

// The shared part behind every handle to one item. Its widget is touched on the main thread, while
// the last handle may be dropped on any thread.
struct MenuItem::State {
  std::string id;
  GtkMenuItem* widget = nullptr;  // a reference of our own, released on the main thread
  gulong activate_handler = 0;
  ~State() {
    if (widget != nullptr) {
      // The task captures the bare pointer because this state is gone by the time it runs. If the
      // main thread does not take the task, the reference is dropped right here.
      GtkMenuItem* item = widget;
      if (!main_thread::invoke([item] { g_object_unref(item); })) g_object_unref(item);
    }
  }
};

// Owns one reference to the GTK menu and keeps its items' states alive, even when the caller
// discards the handles that add_item returned.
struct Menu::State {
  GtkMenu* menu = nullptr;
  MenuHandler handler;
  std::vector<std::shared_ptr<MenuItem::State>> items;
  ~State() {
    if (menu != nullptr) g_object_unref(menu);
  }
};

namespace {

// Runs a change on the main thread. The task holds its own share of the state, so the widget stays
// valid even if the caller drops its handle before the task runs.
template <class Operation>
void on_widget(const std::shared_ptr<MenuItem::State>& state, Operation operation) {
  main_thread::invoke([state, operation] { operation(*state); });
}

// Like on_widget, but hands back the operation's answer as a Result, so the caller also learns
// when the main thread could not be asked.
template <class T, class Operation>
Result<T> ask_widget(const std::shared_ptr<MenuItem::State>& state, Operation operation) {
  return main_thread::query([state, operation]() -> T { return operation(*state); });
}

}  // namespace

const std::string& MenuItem::id() const { return state_->id; }

void MenuItem::set_text(std::string text) const {
  on_widget(state_, [text = std::move(text)](State& state) {
    gtk_menu_item_set_label(state.widget, text.c_str());
  });
}

void MenuItem::set_enabled(bool enabled) const {
  on_widget(state_, [enabled](State& state) { gtk_widget_set_sensitive(GTK_WIDGET(state.widget), enabled); });
}

void MenuItem::set_checked(bool checked) const {
  on_widget(state_, [checked](State& state) {
    // On an item without a check mark this does nothing.
    if (!GTK_IS_CHECK_MENU_ITEM(state.widget)) return;
    // Setting the mark activates the item; that is not the user's pick.
    g_signal_handler_block(state.widget, state.activate_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(state.widget), checked);
    g_signal_handler_unblock(state.widget, state.activate_handler);
  });
}

Result<std::string> MenuItem::text() const {
  return ask_widget<std::string>(state_, [](State& state) {
    const char* label = gtk_menu_item_get_label(state.widget);
    return std::string(label != nullptr ? label : "");
  });
}

Result<bool> MenuItem::is_enabled() const {
  return ask_widget<bool>(state_, [](State& state) {
    return gtk_widget_get_sensitive(GTK_WIDGET(state.widget)) != FALSE;
  });
}

Result<bool> MenuItem::is_checked() const {
  return ask_widget<bool>(state_, [](State& state) {
    // The type test comes first, so an item without a check mark answers false instead of reaching
    // the cast.
    return GTK_IS_CHECK_MENU_ITEM(state.widget) &&
           gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(state.widget));
  });
}

Menu Menu::create(MenuHandler handler) {
  auto state = std::make_shared<State>();
  // A new widget starts with a floating reference; sinking it makes it the owned one that the
  // state's destructor releases.
  state->menu = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
  state->handler = std::move(handler);
  return Menu(state);
}

MenuItem Menu::add_item(MenuItemKind kind, std::string id, const std::string& label, bool enabled,
                        bool checked) {
  auto item = std::make_shared<MenuItem::State>();
  item->id = std::move(id);
  // Only the check kind gets a widget of its own; any other kind passed here becomes a plain
  // labelled item.
  GtkWidget* widget = kind == MenuItemKind::check ? gtk_check_menu_item_new_with_label(label.c_str())
                                                  : gtk_menu_item_new_with_label(label.c_str());
  // Set before the activate handler is connected below, so an item that starts out checked does
  // not report a pick.
  if (kind == MenuItemKind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  gtk_widget_set_sensitive(widget, enabled);
  // This extra reference belongs to the item's state. The floating one is taken over by the menu
  // when the widget is appended, so each can let go independently.
  item->widget = GTK_MENU_ITEM(g_object_ref(widget));
  // The menu's state outlives its items' signals only weakly: the menu may go first.
  struct Link {
    // A strong pointer would also close a cycle: the menu's state owns the item, the item's widget
    // owns this link, and the link would own the menu's state.
    std::weak_ptr<Menu::State> menu;
    std::string id;
  };
  item->activate_handler = g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
        auto* link = static_cast<Link*>(data);
        // The lock keeps the menu's state alive for the whole call, even if the handler drops the
        // last other handle to the menu.
        if (auto menu = link->menu.lock()) {
          auto handler = menu->handler;  // copied: the handler may change the menu
          if (handler) handler(link->id);
        }
      }),
      new Link{state_, item->id},
      [](gpointer data, GClosure*) noexcept { delete static_cast<Link*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(widget);
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu), widget);
  state_->items.push_back(item);
  return MenuItem(item);
}

// A separator gets no entry in the state's item list and no handler; the GTK menu alone owns its
// widget.
void Menu::add_separator() {
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_widget_show(separator);
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu), separator);
}

namespace {

// The few entry points of the app indicator library that the tray uses.
struct Indicator {
  using New = GObject* (*)(const gchar*, const gchar*, int);
  using SetStatus = void (*)(GObject*, int);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetThemePath = void (*)(GObject*, const gchar*);
  using SetIcon = void (*)(GObject*, const gchar*, const gchar*);
  New create = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetThemePath set_theme_path = nullptr;
  SetIcon set_icon = nullptr;

  // The search runs once, on the first call, and its outcome is kept, failure included: a library
  // installed later is not noticed in this run. The handle stays open because the function
  // pointers lead into the library.
  static const Indicator* load() {
    static const std::optional<Indicator> library = []() -> std::optional<Indicator> {
      void* handle = nullptr;
      for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
        if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
      if (handle == nullptr) return std::nullopt;
      Indicator indicator;
      indicator.create = reinterpret_cast<New>(dlsym(handle, "app_indicator_new"));
      indicator.set_status = reinterpret_cast<SetStatus>(dlsym(handle, "app_indicator_set_status"));
      indicator.set_menu = reinterpret_cast<SetMenu>(dlsym(handle, "app_indicator_set_menu"));
      indicator.set_theme_path =
          reinterpret_cast<SetThemePath>(dlsym(handle, "app_indicator_set_icon_theme_path"));
      indicator.set_icon = reinterpret_cast<SetIcon>(dlsym(handle, "app_indicator_set_icon_full"));
      // A library lacking even one of the five functions counts as absent, so callers may use
      // every pointer without testing it.
      if (!indicator.create || !indicator.set_status || !indicator.set_menu ||
          !indicator.set_theme_path || !indicator.set_icon)
        return std::nullopt;
      return indicator;
    }();
    return library ? &*library : nullptr;
  }
};

// Values of the library's own enumerations, written out because it is loaded at run time and its
// header is not included.
constexpr int category_application_status = 0;
constexpr int status_active = 1;

// A status-notifier host on the bus, or an XEmbed tray on the screen.
bool notification_area_present() {
  // Without a session bus the check moves on to the X11 tray.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // Blocks the caller for at most two seconds. An error or a timeout gives a null reply, which
    // leads to the X11 check just as a "no" does.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply != nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (owned) return true;
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  // On another display backend, such as Wayland, there is no X11 selection to ask about.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  // An XEmbed tray owns a selection named after its screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
  // No owner means no tray is running.
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

// What the tray keeps for the rest of the run.
struct TrayIcons {
  // Held by add_tray_icon and the cleanup task while they use the fields below; write_icon and
  // report_once rely on their caller holding it.
  std::mutex mutex;
  std::map<std::string, GObject*, std::less<>> indicators;
  // Doubles as the register of ids in use: an id is entered here even when no library is found and
  // no indicator exists for it.
  std::map<std::string, std::shared_ptr<Menu::State>, std::less<>> menus;
  // Empty until the first icon is written; all icons then share the folder.
  std::optional<std::filesystem::path> icon_folder;
  bool reported = false;
};

// The indicator takes icons by name from a folder: the pixels go to a
// private temporary folder, removed at exit.
std::optional<std::string> write_icon(TrayIcons& icons, const std::string& id, const RgbaImage& image) {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return std::nullopt;
  if (!icons.icon_folder) {
    gchar* folder = g_dir_make_tmp("tevani-tray-XXXXXX", nullptr);
    if (folder == nullptr) return std::nullopt;
    icons.icon_folder = folder;
    g_free(folder);
  }
  // The pixbuf borrows the pixels without copying them, so the image must outlive it. Rows are
  // taken as packed RGBA, four bytes a pixel: an image 32 wide has rows of 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  // Hashing keeps characters such as a slash in the id out of the file name. The name is returned
  // without ".png" because the indicator looks icons up by name.
  const std::string name = "tray-" + std::to_string(std::hash<std::string>{}(id));
  const std::string file = (*icons.icon_folder / (name + ".png")).string();
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  return name;
}

// One flag serves all messages: after the first, any later one is dropped, even if its text
// differs.
void report_once(TrayIcons& icons, const char* message) {
  if (icons.reported) return;
  icons.reported = true;
  std::fprintf(stderr, "[tray] %s\n", message);
}

}  // namespace

Result<void> add_tray_icon(const App& app, const TraySpec& spec, const Menu& menu) {
  // The first call creates the shared state and registers the cleanup with it, so the folder is
  // removed by one task however many icons are added.
  if (app.try_state<TrayIcons>() == nullptr) {
    app.manage(std::make_shared<TrayIcons>());
    app.at_cleanup([app] {
      auto& icons = app.state<TrayIcons>();
      std::lock_guard lock(icons.mutex);
      if (!icons.icon_folder) return;
      // With an error code given, a failed removal does not throw during the cleanup.
      std::error_code ignored;
      std::filesystem::remove_all(*icons.icon_folder, ignored);
    });
  }
  auto& icons = app.state<TrayIcons>();
  std::lock_guard lock(icons.mutex);
  if (icons.menus.contains(spec.id)) return fail("a tray icon with the id " + spec.id + " exists");
  // The menu lives as long as its icon, whether or not the desktop shows it.
  icons.menus.emplace(spec.id, menu.state());
  const Indicator* library = Indicator::load();
  if (library == nullptr) {
    report_once(icons, "no app indicator library is installed; running without a tray icon");
    return {};
  }
  // Only a warning: the indicator is still created below.
  if (!notification_area_present())
    report_once(icons, "no notification area on this desktop; the tray icon may not be shown");
  // An icon that is not given or cannot be written leaves this empty, and the indicator is created
  // without an icon name.
  std::optional<std::string> icon = spec.icon ? write_icon(icons, spec.id, *spec.icon) : std::nullopt;
  GObject* indicator = library->create(spec.id.c_str(), icon ? icon->c_str() : "",
                                       category_application_status);
  if (indicator == nullptr) return fail("the tray icon could not be created");
  if (icon) {
    // The name means something only inside this folder, so the path is set before the icon is
    // chosen by name.
    library->set_theme_path(indicator, icons.icon_folder->c_str());
    library->set_icon(indicator, icon->c_str(), spec.tooltip.c_str());
  }
  // The raw menu pointer stays valid because the entry in icons.menus holds the menu's state.
  library->set_menu(indicator, menu.state()->menu);
  // A new indicator starts out passive, which hides it; it is made active last, once its icon and
  // menu are in place.
  library->set_status(indicator, status_active);
  icons.indicators.emplace(spec.id, indicator);
  return {};
}

}  // namespace tevani::platform
