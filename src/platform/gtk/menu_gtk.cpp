// GTK adapter of menus: the shell's own, the ones pages build, and popping
// them up over a window.
#include "platform/gtk/menu_gtk.hpp"

#include <algorithm>
#include <utility>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {

// The last reference to a state can go on any thread, but the widget has to be let go on the main
// one. Releasing the pointer first empties the member, so its own destructor does not drop the
// reference a second time.
MenuItem::State::~State() {
  if (widget != nullptr) {
    GtkMenuItem* item = widget.release();
    // The call runs in place on the main thread and queues elsewhere. It gives false once the loop
    // takes no more tasks, and then the reference goes here, so exactly one of the two unrefs
    // happens.
    if (!main_thread::invoke([item] { g_object_unref(item); })) g_object_unref(item);
  }
}

namespace {

// The task holds the state by shared pointer, so the widget outlives a caller that drops its
// MenuItem before the queue runs. Off the main thread, this returns before the change is made.
template <class Operation>
void on_widget(const std::shared_ptr<MenuItem::State>& state, const Operation& operation) {
  main_thread::invoke([state, operation] { operation(*state); });
}

// T appears in no argument that could fix it, so callers name it. Unlike on_widget, this hands
// back a value, or the error in the Result.
template <class T, class Operation>
base::Result<T> ask_widget(const std::shared_ptr<MenuItem::State>& state, Operation operation) {
  return main_thread::query([state, operation]() -> T { return operation(*state); });
}

}  // namespace

const std::string& MenuItem::id() const { return state_->id; }

void MenuItem::set_text(std::string text) const {
  on_widget(state_, [text = std::move(text)](State& state) {
    gtk_menu_item_set_label(state.widget.get(), text.c_str());
  });
}

void MenuItem::set_enabled(bool enabled) const {
  on_widget(state_, [enabled](State& state) {
    gtk_widget_set_sensitive(GTK_WIDGET(state.widget.get()), enabled);
  });
}

void MenuItem::set_checked(bool checked) const {
  on_widget(state_, [checked](State& state) {
    // Other kinds carry no mark, and a separator has no activate handler to block either.
    if (!GTK_IS_CHECK_MENU_ITEM(state.widget.get())) return;
    // Setting the mark activates the item; that is not the user's pick.
    g_signal_handler_block(state.widget.get(), state.activate_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(state.widget.get()), checked);
    // GLib counts blocks, so each one needs its unblock; leaving early between the two would leave
    // the item deaf to the user's picks.
    g_signal_handler_unblock(state.widget.get(), state.activate_handler);
  });
}

base::Result<std::string> MenuItem::text() const {
  return ask_widget<std::string>(state_, [](State& state) {
    // The label belongs to the widget and changes with it, so it is copied into a string while
    // still on the main thread.
    const char* label = gtk_menu_item_get_label(state.widget.get());
    return std::string(label != nullptr ? label : "");
  });
}

base::Result<bool> MenuItem::is_enabled() const {
  return ask_widget<bool>(state_, [](State& state) {
    // This reads the item's own flag; an insensitive parent does not make it false.
    return gtk_widget_get_sensitive(GTK_WIDGET(state.widget.get())) != FALSE;
  });
}

base::Result<bool> MenuItem::is_checked() const {
  return ask_widget<bool>(state_, [](State& state) {
    return GTK_IS_CHECK_MENU_ITEM(state.widget.get()) &&
           gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(state.widget.get()));
  });
}

Menu Menu::create(MenuHandler handler) {
  auto state = std::make_shared<State>();
  state->menu = detail::ref_sink(GTK_MENU(gtk_menu_new()));
  state->handler = std::move(handler);
  return Menu(state);
}

namespace {

// The icon beside an item's label. GTK 3 shows one only through its (old)
// image item, which is also what the tray's exported menu carries across.
void apply_icon(GtkMenuItem* widget, const std::optional<Image>& icon) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!GTK_IS_IMAGE_MENU_ITEM(widget)) return;
  GtkImageMenuItem* item = GTK_IMAGE_MENU_ITEM(widget);
  // An image without any pixels clears the icon just as a missing one does, since a pixbuf needs a
  // width and height above zero.
  if (!icon || icon->width == 0 || icon->height == 0) {
    gtk_image_menu_item_set_image(item, nullptr);
    return;
  }
  // The pixels are copied, so the caller's image may go afterwards. Rows are packed at four bytes
  // a pixel: a 16 by 16 icon has rows of 64 bytes and 1024 bytes in all.
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  auto pixbuf = detail::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
  g_bytes_unref(bytes);
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf.get());
  pixbuf.reset();
  gtk_image_menu_item_set_image(item, image);
  // Without this, GTK's menu-images setting decides whether the icon appears.
  gtk_image_menu_item_set_always_show_image(item, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Every item is made here, whichever menu it goes into and whoever hears of
// its activation: the item's own handler runs when the user picks it.
std::shared_ptr<MenuItem::State> make_item(const MenuItemSpec& spec, ItemHandler handler) {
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
      // The mark is set before the activate handler is connected below, so a check item that
      // starts out checked does not run its handler.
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
  item->widget = detail::ref_sink(GTK_MENU_ITEM(widget));
  apply_icon(item->widget.get(), spec.icon);
  if (spec.kind == MenuItemKind::submenu) {
    // This menu has no handler of its own, so items put in it with add_item report to nobody. The
    // item keeps the menu's state once the local handle is gone.
    auto submenu = Menu::create({});
    item->submenu = submenu.state();
    // This also makes the item the submenu's attach widget, which is the link Menu::insert follows
    // upwards.
    gtk_menu_item_set_submenu(item->widget.get(), GTK_WIDGET(submenu.state()->menu.get()));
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
  // New GTK widgets start hidden, so the item would not appear in its menu otherwise.
  gtk_widget_show(widget);
  return item;
}

}  // namespace

MenuItem Menu::add_item(MenuItemKind kind, std::string id, const std::string& label, bool enabled,
                        bool checked) {
  // The menu's handler hears of the pick by the item's id; the menu may go
  // before the item's widget does.
  ItemHandler pick = [menu = std::weak_ptr<State>(state_), id] {
    if (auto owner = menu.lock()) {
      auto handler = owner->handler;  // copied: the handler may change the menu
      if (handler) handler(id);
    }
  };
  // The id is moved only now, after the handler above has taken its own copy.
  auto item =
      make_item({kind, std::move(id), label, enabled, checked, std::nullopt}, std::move(pick));
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu.get()), GTK_WIDGET(item->widget.get()));
  state_->items.push_back(item);
  return MenuItem(item);
}

void Menu::add_separator() {
  // Not one of the menu's items: only its widget stays, in the menu.
  auto separator = make_item({MenuItemKind::separator, {}, {}, true, false, std::nullopt}, {});
  gtk_menu_shell_append(GTK_MENU_SHELL(state_->menu.get()), GTK_WIDGET(separator->widget.get()));
}

// The new item sits in no menu, so the returned handle is what keeps it until Menu::insert lists
// it.
base::Result<MenuItem> create_menu_item(const MenuItemSpec& spec, ItemHandler handler) {
  return MenuItem(make_item(spec, std::move(handler)));
}

base::Result<void> set_item_accelerator(const MenuItem& item, unsigned modifiers,
                                        const std::string& keysym) {
  // GDK answers an unknown name with VoidSymbol, which would otherwise pass as a key.
  const guint key = gdk_keyval_from_name(keysym.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return base::fail("unknown key " + keysym);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item.state()->widget.get()));
  if (label == nullptr || !GTK_IS_ACCEL_LABEL(label))
    return base::fail("this item shows no accelerator");
  // This only draws the shortcut beside the text; it binds no key.
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, static_cast<GdkModifierType>(modifiers));
  return {};
}

void clear_item_accelerator(const MenuItem& item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item.state()->widget.get()));
  if (label != nullptr && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), 0, static_cast<GdkModifierType>(0));
}

void set_item_icon(const MenuItem& item, const std::optional<Image>& icon) {
  apply_icon(item.state()->widget.get(), icon);
}

// The returned handle shares the submenu's state, so changes through it show in the item's submenu
// itself. Other kinds give nothing.
std::optional<Menu> item_submenu(const MenuItem& item) {
  if (!item.state()->submenu) return std::nullopt;
  return Menu(item.state()->submenu);
}

// The vector is a copy, but its handles share the items' states. Separators from add_separator are
// not listed.
std::vector<MenuItem> Menu::items() const {
  std::vector<MenuItem> items;
  for (const auto& item : state_->items) items.emplace_back(item);
  return items;
}

base::Result<void> Menu::insert(const MenuItem& item, std::size_t position) {
  auto state = item.state();
  // A widget has one parent at most, and asking the widget finds a menu other than this one too.
  if (gtk_widget_get_parent(GTK_WIDGET(state->widget.get())) != nullptr)
    return base::fail("the item is already in a menu");
  if (position > state_->items.size()) return base::fail("position out of range");
  // A submenu cannot hold the item that opens it, nor any menu above that.
  if (state->submenu) {
    // The walk climbs from this menu to the item that opens it, then to the menu holding that
    // item. Say item A opens S, and S holds B, which opens T: inserting A into T goes from T
    // through B to S, which is A's own submenu, so it is refused. A menu attached to a window ends
    // the walk.
    GtkWidget* walker = GTK_WIDGET(state_->menu.get());
    while (walker != nullptr && GTK_IS_MENU(walker)) {
      if (GTK_MENU(walker) == state->submenu->menu.get())
        return base::fail("a menu cannot contain itself");
      GtkWidget* opener = gtk_menu_get_attach_widget(GTK_MENU(walker));
      walker = opener != nullptr ? gtk_widget_get_parent(opener) : nullptr;
    }
  }
  gtk_menu_shell_insert(GTK_MENU_SHELL(state_->menu.get()), GTK_WIDGET(state->widget.get()),
                        static_cast<gint>(position));
  state_->items.insert(state_->items.begin() + static_cast<std::ptrdiff_t>(position), state);
  // The link back is weak because the menu's list already owns the item; a strong one would form a
  // cycle.
  state->parent = state_;
  return {};
}

bool Menu::remove(const MenuItem& item) {
  auto state = item.state();
  // States are compared, not ids, so any handle to the item matches and a duplicate id cannot
  // remove the wrong one.
  auto found = std::find(state_->items.begin(), state_->items.end(), state);
  if (found == state_->items.end()) return false;
  // The menu drops its reference, but the state's own keeps the widget alive and without a parent,
  // so the item can be inserted again.
  gtk_container_remove(GTK_CONTAINER(state_->menu.get()), GTK_WIDGET(state->widget.get()));
  state_->items.erase(found);
  state->parent.reset();
  return true;
}

base::Result<void> Menu::popup(const Window& window) const {
  auto* record = window.core_->registry.find(window.label());
  if (record == nullptr) return base::fail("window not found");
  // A window has no surface until it is realized, and both the pointer position and the popup need
  // one.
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
  // Freeing the event drops a reference to its window, so it is given one of its own.
  event->button.window = GDK_WINDOW(g_object_ref(surface));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = 3;
  gdk_event_set_device(event, pointer);
  // A menu can be attached to one widget at a time, so one that is already attached, such as an
  // item's submenu, stays as it is.
  if (gtk_menu_get_attach_widget(state_->menu.get()) == nullptr)
    gtk_menu_attach_to_widget(state_->menu.get(), GTK_WIDGET(record->window), nullptr);
  // With both anchors at the north-west, the menu's top left corner meets this one-pixel
  // rectangle: a pointer at 120, 80 opens it there, unless GTK has to shift it to fit.
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(state_->menu.get(), surface, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, event);
  gdk_event_free(event);
  return {};
}

}  // namespace tevani::platform
