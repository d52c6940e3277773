// GTK adapter of menus, and the tray icon over the app indicator library.
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"
#include "platform/tray.hpp"

namespace tevani::platform {

struct MenuItem::State {
  std::string id;
  GtkMenuItem* widget = nullptr;  // a reference of our own, released on the main thread
  gulong activate_handler = 0;
  MenuItemKind kind = MenuItemKind::action;
  ItemHandler own_handler;               // items made on their own
  std::shared_ptr<Menu::State> submenu;  // submenu items
  std::weak_ptr<Menu::State> parent;     // the menu the item sits in
  ~State() {
    if (widget != nullptr) {
      GtkMenuItem* item = widget;
      if (!main_thread::invoke([item] { g_object_unref(item); })) g_object_unref(item);
    }
  }
};

struct Menu::State {
  GtkMenu* menu = nullptr;
  MenuHandler handler;
  std::vector<std::shared_ptr<MenuItem::State>> items;
  ~State() {
    if (menu != nullptr) g_object_unref(menu);
  }
};

namespace {

template <class Operation>
void on_widget(const std::shared_ptr<MenuItem::State>& state, const Operation& operation) {
  main_thread::invoke([state, operation] { operation(*state); });
}

template <class T, class Operation>
base::Result<T> ask_widget(const std::shared_ptr<MenuItem::State>& state, Operation operation) {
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
  on_widget(state_, [enabled](State& state) {
    gtk_widget_set_sensitive(GTK_WIDGET(state.widget), enabled);
  });
}

void MenuItem::set_checked(bool checked) const {
  on_widget(state_, [checked](State& state) {
    if (!GTK_IS_CHECK_MENU_ITEM(state.widget)) return;
    // Setting the mark activates the item; that is not the user's pick.
    g_signal_handler_block(state.widget, state.activate_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(state.widget), checked);
    g_signal_handler_unblock(state.widget, state.activate_handler);
  });
}

base::Result<std::string> MenuItem::text() const {
  return ask_widget<std::string>(state_, [](State& state) {
    const char* label = gtk_menu_item_get_label(state.widget);
    return std::string(label != nullptr ? label : "");
  });
}

base::Result<bool> MenuItem::is_enabled() const {
  return ask_widget<bool>(state_, [](State& state) {
    return gtk_widget_get_sensitive(GTK_WIDGET(state.widget)) != FALSE;
  });
}

base::Result<bool> MenuItem::is_checked() const {
  return ask_widget<bool>(state_, [](State& state) {
    return GTK_IS_CHECK_MENU_ITEM(state.widget) &&
           gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(state.widget));
  });
}

Menu Menu::create(MenuHandler handler) {
  auto state = std::make_shared<State>();
  state->menu = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
  state->handler = std::move(handler);
  return Menu(state);
}

MenuItem Menu::add_item(MenuItemKind kind, std::string id, const std::string& label, bool enabled,
                        bool checked) {
  auto item = std::make_shared<MenuItem::State>();
  item->id = std::move(id);
  GtkWidget* widget = kind == MenuItemKind::check
                          ? gtk_check_menu_item_new_with_label(label.c_str())
                          : gtk_menu_item_new_with_label(label.c_str());
  if (kind == MenuItemKind::check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  gtk_widget_set_sensitive(widget, enabled);
  item->widget = GTK_MENU_ITEM(g_object_ref(widget));
  // The menu's state outlives its items' signals only weakly: the menu may go first.
  struct Link {
    std::weak_ptr<Menu::State> menu;
    std::string id;
  };
  item->activate_handler = g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
        auto* link = static_cast<Link*>(data);
        if (auto menu = link->menu.lock()) {
          auto handler = menu->handler;  // copied: the handler may change the menu
          if (handler) handler(link->id);
        }
      }),
      new Link{state_, item->id},
      [](gpointer data, GClosure*) noexcept { delete static_cast<Link*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(widget);
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu), widget);
  state_->items.push_back(item);
  return MenuItem(item);
}

void Menu::add_separator() {
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_widget_show(separator);
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu), separator);
}

namespace {

// The icon beside an item's label. GTK 3 shows one only through its (old)
// image item, which is also what the tray's exported menu carries across.
void apply_icon(GtkMenuItem* widget, const std::optional<Image>& icon) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!GTK_IS_IMAGE_MENU_ITEM(widget)) return;
  GtkImageMenuItem* item = GTK_IMAGE_MENU_ITEM(widget);
  if (!icon || icon->width == 0 || icon->height == 0) {
    gtk_image_menu_item_set_image(item, nullptr);
    return;
  }
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(bytes);
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  gtk_image_menu_item_set_image(item, image);
  gtk_image_menu_item_set_always_show_image(item, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

base::Result<MenuItem> create_menu_item(const MenuItemSpec& spec, ItemHandler handler) {
  auto item = std::make_shared<MenuItem::State>();
  item->id = spec.id;
  item->kind = spec.kind;
  item->own_handler = std::move(handler);
  GtkWidget* widget = nullptr;
  switch (spec.kind) {
    case MenuItemKind::separator:
      widget = gtk_separator_menu_item_new();
      break;
    case MenuItemKind::check:
      widget = gtk_check_menu_item_new_with_label(spec.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), spec.checked);
      break;
    case MenuItemKind::action:
    case MenuItemKind::submenu:
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      widget = gtk_image_menu_item_new_with_label(spec.text.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
      break;
  }
  gtk_widget_set_sensitive(widget, spec.enabled);
  item->widget = GTK_MENU_ITEM(g_object_ref_sink(widget));
  apply_icon(item->widget, spec.icon);
  if (spec.kind == MenuItemKind::submenu) {
    auto submenu = Menu::create({});
    item->submenu = submenu.state();
    gtk_menu_item_set_submenu(item->widget, GTK_WIDGET(submenu.state()->menu));
  } else if (spec.kind != MenuItemKind::separator) {
    // The item may be dropped while its widget lives on in a menu.
    item->activate_handler = g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
          if (auto state = static_cast<std::weak_ptr<MenuItem::State>*>(data)->lock()) {
            auto own = state->own_handler;  // copied: the handler may drop the item
            if (own) own();
          }
        }),
        new std::weak_ptr<MenuItem::State>(item),
        [](gpointer data, GClosure*) noexcept {
          delete static_cast<std::weak_ptr<MenuItem::State>*>(data);
        },
        G_CONNECT_DEFAULT);
  }
  gtk_widget_show(widget);
  return MenuItem(item);
}

base::Result<void> set_item_accelerator(const MenuItem& item, unsigned modifiers,
                                        const std::string& keysym) {
  const guint key = gdk_keyval_from_name(keysym.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return base::fail("unknown key " + keysym);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item.state()->widget));
  if (label == nullptr || !GTK_IS_ACCEL_LABEL(label))
    return base::fail("this item shows no accelerator");
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, static_cast<GdkModifierType>(modifiers));
  return {};
}

void clear_item_accelerator(const MenuItem& item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item.state()->widget));
  if (label != nullptr && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), 0, static_cast<GdkModifierType>(0));
}

void set_item_icon(const MenuItem& item, const std::optional<Image>& icon) {
  apply_icon(item.state()->widget, icon);
}

std::optional<Menu> item_submenu(const MenuItem& item) {
  if (!item.state()->submenu) return std::nullopt;
  return Menu(item.state()->submenu);
}

std::vector<MenuItem> Menu::items() const {
  std::vector<MenuItem> items;
  for (const auto& item : state_->items) items.emplace_back(item);
  return items;
}

base::Result<void> Menu::insert(const MenuItem& item, std::size_t position) {
  auto state = item.state();
  if (gtk_widget_get_parent(GTK_WIDGET(state->widget)) != nullptr)
    return base::fail("the item is already in a menu");
  if (position > state_->items.size()) return base::fail("position out of range");
  // A submenu cannot hold the item that opens it, nor any menu above that.
  if (state->submenu) {
    GtkWidget* walker = GTK_WIDGET(state_->menu);
    while (walker != nullptr && GTK_IS_MENU(walker)) {
      if (GTK_MENU(walker) == state->submenu->menu)
        return base::fail("a menu cannot contain itself");
      GtkWidget* opener = gtk_menu_get_attach_widget(GTK_MENU(walker));
      walker = opener != nullptr ? gtk_widget_get_parent(opener) : nullptr;
    }
  }
  gtk_menu_shell_insert(GTK_MENU_SHELL(state_->menu), GTK_WIDGET(state->widget),
                        static_cast<gint>(position));
  state_->items.insert(state_->items.begin() + static_cast<std::ptrdiff_t>(position), state);
  state->parent = state_;
  return {};
}

bool Menu::remove(const MenuItem& item) {
  auto state = item.state();
  auto found = std::find(state_->items.begin(), state_->items.end(), state);
  if (found == state_->items.end()) return false;
  gtk_container_remove(GTK_CONTAINER(state_->menu), GTK_WIDGET(state->widget));
  state_->items.erase(found);
  state->parent.reset();
  return true;
}

base::Result<void> Menu::popup(const Window& window) const {
  auto* record = window.core_->find(window.label());
  if (record == nullptr) return base::fail("window not found");
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(record->window));
  if (surface == nullptr || !gtk_widget_get_visible(GTK_WIDGET(record->window)))
    return base::fail("the window is not shown");
  GdkDisplay* display = gdk_window_get_display(surface);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
  // A menu pops up in answer to an event; the page's call stands in for a click here.
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(surface));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = 3;
  gdk_event_set_device(event, pointer);
  if (gtk_menu_get_attach_widget(state_->menu) == nullptr)
    gtk_menu_attach_to_widget(state_->menu, GTK_WIDGET(record->window), nullptr);
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(state_->menu, surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         event);
  gdk_event_free(event);
  return {};
}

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

// A status-notifier host on the bus, or an XEmbed tray on the screen.
bool notification_area_present() {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply != nullptr) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      if (owned) return true;
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  return XGetSelectionOwner(
             xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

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
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                               image.width * 4, nullptr, nullptr);
  std::string name = "tray-" + std::to_string(std::hash<std::string>{}(id));
  const std::string file = (*icons.icon_folder / (name + ".png")).string();
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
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

base::Result<void> add_tray_icon(const App& app, const TraySpec& spec, const Menu& menu) {
  if (app.try_state<TrayIcons>() == nullptr) {
    app.manage(std::make_shared<TrayIcons>());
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
  if (!notification_area_present())
    report_once(icons, "no notification area on this desktop; the tray icon may not be shown");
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
  library->set_menu(indicator, menu.state()->menu);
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
  GObject* indicator = nullptr;
  std::shared_ptr<Menu::State> menu;
  {
    std::lock_guard lock(icons->mutex);
    auto found = icons->menus.find(id);
    if (found == icons->menus.end()) return base::fail("no tray icon with the id " + id);
    menu = std::move(found->second);
    icons->menus.erase(found);
    icons->tooltips.erase(id);
    icons->icon_names.erase(id);
    if (auto held = icons->indicators.find(id); held != icons->indicators.end()) {
      indicator = held->second;
      icons->indicators.erase(held);
    }
  }
  if (indicator != nullptr) {
    // Passive first, so that hosts drop the item before its objects leave the bus.
    if (const Indicator* library = Indicator::load())
      library->set_status(indicator, status_passive);
    g_object_unref(indicator);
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
    if (indicator != nullptr) library->set_menu(indicator, state->menu);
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
