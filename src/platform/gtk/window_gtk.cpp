// GTK adapter of windows and their web views: building them, and the
// operations and queries on a window by its label.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/window_events_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {
namespace detail {
namespace {

void apply_geometry(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width.value_or(G_MAXINT16);
    hints.max_height = config.max_height.value_or(G_MAXINT16);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.x && config.y) gtk_window_move(window, *config.x, *config.y);
}

// The window manager's functions and buttons of a window that may not be
// minimised or maximised: a window manager offers what its type and its
// Motif hints allow, and GTK itself sets neither from its own flags.
GdkWMFunction restricted_functions(const WindowConfig& config) {
  unsigned functions = GDK_FUNC_MOVE;
  if (config.resizable) functions |= GDK_FUNC_RESIZE;
  if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (config.closable) functions |= GDK_FUNC_CLOSE;
  return GdkWMFunction(functions);
}

GdkWMDecoration decorations_for(GdkWMFunction functions) {
  unsigned decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
  if (functions & GDK_FUNC_RESIZE) decorations |= GDK_DECOR_RESIZEH;
  if (functions & GDK_FUNC_MINIMIZE) decorations |= GDK_DECOR_MINIMIZE;
  if (functions & GDK_FUNC_MAXIMIZE) decorations |= GDK_DECOR_MAXIMIZE;
  return GdkWMDecoration(decorations);
}

// After GTK's own realize, which would otherwise set the hints over ours.
void on_realize_restricted(GtkWidget* widget, gpointer functions) noexcept {
  GdkWindow* surface = gtk_widget_get_window(widget);
  const auto allowed = GdkWMFunction(GPOINTER_TO_UINT(functions));
  gdk_window_set_functions(surface, allowed);
  if (gtk_window_get_decorated(GTK_WINDOW(widget)))
    gdk_window_set_decorations(surface, decorations_for(allowed));
}

void apply_flags(GtkWindow* window, const WindowConfig& config) {
  if (!config.minimizable || !config.maximizable) {
    // A dialog: a window for one task, which window managers do not offer to minimise.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    g_signal_connect_after(window, "realize", G_CALLBACK(on_realize_restricted),
                           GUINT_TO_POINTER(restricted_functions(config)));
  }
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_accept_focus(window, true);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
}

// Turns on one of the engine's features by its name, when this engine has it.
void enable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

WebKitWebView* make_web_view(AppCore& core, const WindowConfig& config) {
  WebKitWebContext* context = web_context(core);
  auto owned_settings = adopt(webkit_settings_new());
  WebKitSettings* settings = owned_settings.get();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  // Software rendering: it takes a third less memory for the process tree,
  // starts faster and avoids the blank windows that broken GPU drivers give;
  // pages of a notes application do not need the GPU.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  // A shell that waits hidden in the tray all day runs its pages' timers
  // ever more rarely while they are hidden (up to about 40 s apart), not four
  // times a second; they run at once again when a window is shown.
  enable_feature(settings, "HiddenPageDOMTimerThrottlingAutoIncreases");
  auto owned_content = adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = owned_content.get();
  attach_page_bridge(core, config.label, config, content);
  // Later views share the first one's web process: one application, one
  // renderer, instead of a second process costing as much memory again.
  auto& records = core.registry.records();
  WebKitWebView* related = records.empty() ? nullptr : records.begin()->second.view;
  auto* view = WEBKIT_WEB_VIEW(
      related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings, "user-content-manager", content, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings, "user-content-manager", content, nullptr));
  return view;
}

}  // namespace

base::Result<Window> build_window(AppCore& core, const WindowBuilder& builder) {
  const WindowConfig& config = builder.config();
  if (core.registry.find(config.label) != nullptr)
    return base::fail("a window labelled " + config.label + " already exists");
  auto url = resolve_window_url(config.url, core.context.base_url);
  if (!url) return std::unexpected(url.error());

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_flags(window, config);
  apply_geometry(window, config);
  WebKitWebView* view = make_web_view(core, config);
  // A window that cannot be resized takes its size from its content.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  watch_window_events(core, config.label, window, view);

  core.registry.add(
      config.label,
      WindowRecord{window, view, config, builder.navigation_handler(), builder.new_window_handler(),
                   builder.download_handler(), std::nullopt, std::nullopt});
  {
    // Listeners may place the window before it is first shown.
    core.registry.dispatch(config.label, window_events::Created{});
  }
  const bool held_back =
      !config.visible && !core.startup.first_page.happened && core.registry.records().size() > 1;
  if (held_back) {
    // Showing the window (or loading it otherwise) takes the address first.
    core.registry.records()[config.label].deferred_uri = url->href();
    detail::wait_for_first_page(core, [weak = core.self, label = config.label] {
      if (auto owner = weak.lock())
        if (WindowRecord* record = owner->registry.find(label))
          if (auto href = std::exchange(record->deferred_uri, std::nullopt))
            webkit_web_view_load_uri(record->view, href->c_str());
    });
  } else {
    webkit_web_view_load_uri(view, url->href().c_str());
  }
  if (config.visible)
    gtk_widget_show(GTK_WIDGET(window));
  else
    gtk_widget_realize(GTK_WIDGET(window));  // so that a first show only has to map it
  return Window(core.self.lock(), config.label);
}

}  // namespace detail

App Window::app() const { return App(core_); }

namespace detail {
namespace {

// Loads a page still waiting for the first page of the start-up; true when it did.
bool load_deferred(WindowRecord& record) {
  auto href = std::exchange(record.deferred_uri, std::nullopt);
  if (!href) return false;
  webkit_web_view_load_uri(record.view, href->c_str());
  return true;
}

}  // namespace
}  // namespace detail

void Window::show() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    // A page the user is about to see does not wait for another window's.
    detail::load_deferred(record);
    gtk_widget_show(GTK_WIDGET(record.window));
  });
}

void Window::hide() const {
  detail::request(core_, label_,
                  [](detail::WindowRecord& record) { gtk_widget_hide(GTK_WIDGET(record.window)); });
}

void Window::unminimize() const {
  detail::request(core_, label_,
                  [](detail::WindowRecord& record) { gtk_window_deiconify(record.window); });
}

void Window::set_focus() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    GtkWidget* widget = GTK_WIDGET(record.window);
    if (!gtk_widget_get_visible(widget) || gtk_window_is_active(record.window)) return;
    // A real server timestamp lets the window manager grant the focus.
    GdkWindow* surface = gtk_widget_get_window(widget);
    guint32 time = surface != nullptr && GDK_IS_X11_WINDOW(surface)
                       ? gdk_x11_get_server_time(surface)
                       : GDK_CURRENT_TIME;
    gtk_window_present_with_time(record.window, time);
  });
}

void use_activation_token(const std::string& token) {
  if (token.empty()) return;
  main_thread::invoke([token] {
    // GTK spends it on the next focus request, or on the next window mapped.
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display))
      gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  });
}

bool window_positions_known() {
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display);
}

void Window::center() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    GtkWidget* widget = GTK_WIDGET(record.window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface)
                                             : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(record.window, &width, &height);
    gtk_window_move(record.window, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
  });
}

void Window::eval(std::string script) const {
  detail::request(core_, label_, [script = std::move(script)](detail::WindowRecord& record) {
    detail::evaluate(record.view, script);
  });
}

void Window::eval_in(std::uint64_t document, std::string script) const {
  detail::request(core_, label_,
                  [document, script = std::move(script)](detail::WindowRecord& record) {
                    using Delivery = DocumentState::Delivery;
                    switch (record.document.delivery(document)) {
                      case Delivery::now:
                        detail::evaluate(record.view, script);
                        break;
                      case Delivery::hold:
                        record.document.hold(document, script);
                        break;
                      case Delivery::drop:
                        break;
                    }
                  });
}

void Window::navigate(std::string url) const {
  detail::request(core_, label_, [url = std::move(url)](detail::WindowRecord& record) {
    record.shell_page_pending = false;
    record.deferred_uri.reset();
    webkit_web_view_load_uri(record.view, url.c_str());
  });
}

void Window::reload() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    record.shell_page_pending = false;
    if (!detail::load_deferred(record)) webkit_web_view_reload(record.view);
  });
}

void Window::show_page(std::string html, std::string url) const {
  detail::request(
      core_, label_, [html = std::move(html), url = std::move(url)](detail::WindowRecord& record) {
        record.shell_page_pending = true;
        record.deferred_uri.reset();
        webkit_web_view_load_alternate_html(record.view, html.c_str(), url.c_str(), nullptr);
      });
}

void Window::close() const {
  detail::request(core_, label_,
                  [](detail::WindowRecord& record) { gtk_window_close(record.window); });
}

void Window::toggle_maximize() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    if (gtk_window_is_maximized(record.window))
      gtk_window_unmaximize(record.window);
    else
      gtk_window_maximize(record.window);
  });
}

void Window::start_dragging() const {
  detail::request(core_, label_, [](detail::WindowRecord& record) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(record.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(record.window, 1, x, y, GDK_CURRENT_TIME);
  });
}

namespace {

int logical(const detail::WindowRecord& record, int physical) {
  return physical / std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(record.window)));
}

}  // namespace

void Window::set_position(int x, int y) const {
  detail::request(core_, label_, [x, y](detail::WindowRecord& record) {
    gtk_window_move(record.window, logical(record, x), logical(record, y));
  });
}

void Window::set_size(int width, int height) const {
  detail::request(core_, label_, [width, height](detail::WindowRecord& record) {
    gtk_window_resize(record.window, std::max(1, logical(record, width)),
                      std::max(1, logical(record, height)));
  });
}

void Window::maximize() const {
  detail::request(core_, label_,
                  [](detail::WindowRecord& record) { gtk_window_maximize(record.window); });
}

void Window::set_fullscreen(bool fullscreen) const {
  detail::request(core_, label_, [fullscreen](detail::WindowRecord& record) {
    if (fullscreen)
      gtk_window_fullscreen(record.window);
    else
      gtk_window_unfullscreen(record.window);
  });
}

void Window::set_decorations(bool decorated) const {
  detail::request(core_, label_, [decorated](detail::WindowRecord& record) {
    record.normal_frame.reset();  // a new frame comes with the change
    gtk_window_set_decorated(record.window, decorated);
  });
}

base::Result<bool> Window::is_visible() const {
  return detail::ask<bool>(core_, label_, [](detail::WindowRecord& record) -> base::Result<bool> {
    return gtk_widget_get_visible(GTK_WIDGET(record.window)) != FALSE;
  });
}

base::Result<bool> Window::is_focused() const {
  return detail::ask<bool>(core_, label_, [](detail::WindowRecord& record) -> base::Result<bool> {
    if (gtk_window_is_active(record.window)) return true;
    // While a global shortcut's grab holds the keyboard, the toolkit counts
    // the window as inactive; the window manager's active window does not change.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(record.window));
    if (surface == nullptr) return false;
    // Wayland names no active window; the compositor marks the one it
    // activated, which is the one in front of the user.
    if (GDK_IS_WAYLAND_WINDOW(surface))
      return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED) != 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto active = detail::adopt(
        gdk_screen_get_active_window(gtk_widget_get_screen(GTK_WIDGET(record.window))));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return active != nullptr && active.get() == surface;
  });
}

base::Result<std::string> Window::url() const {
  return detail::ask<std::string>(core_, label_,
                                  [](detail::WindowRecord& record) -> base::Result<std::string> {
                                    const char* uri = webkit_web_view_get_uri(record.view);
                                    return std::string(uri != nullptr ? uri : "");
                                  });
}

}  // namespace tevani::platform
