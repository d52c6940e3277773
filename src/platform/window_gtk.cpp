// GTK adapter of windows and their web views.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/app_core_gtk.hpp"
#include "platform/main_thread.hpp"
#include "platform/text.hpp"

namespace tevani::platform {
namespace detail {
namespace {

// What a signal handler needs to find its window again; owned by the connection.
struct SignalContext {
  std::weak_ptr<AppCore> core;
  std::string label;
};

template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback,
             const SignalContext& context) {
  g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(callback), new SignalContext(context),
      [](gpointer data, GClosure*) noexcept { delete static_cast<SignalContext*>(data); },
      G_CONNECT_DEFAULT);
}

void dispatch(const SignalContext& context, WindowEvent event) {
  if (auto core = context.core.lock()) core->dispatch_window_event(context.label, event);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  if (!core) return FALSE;
  WindowEvent event{window_events::CloseRequested{}};
  core->dispatch_window_event(context->label, event);
  const auto* close = std::get_if<window_events::CloseRequested>(&event);
  if (close == nullptr || !close->prevent_close) gtk_widget_destroy(widget);
  return TRUE;
}

// The window's state as GDK last heard it from the window manager; a window
// never shown, or hidden since, counts as hidden.
void read_state(GdkWindowState state, WindowPlacement& placement) {
  placement.hidden = (state & GDK_WINDOW_STATE_WITHDRAWN) != 0;
  placement.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  placement.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  placement.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// The window manager's state of the window now, read from the window
// manager itself rather than from what GDK has heard so far.
void read_current_state(GdkWindow* surface, WindowPlacement& placement) {
  if (!GDK_IS_X11_WINDOW(surface)) return;
  GdkDisplay* display = gdk_window_get_display(surface);
  auto atom = [display](const char* name) {
    return gdk_x11_get_xatom_by_name_for_display(display, name);
  };
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface),
                                        atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                                        &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  if (failed || type != XA_ATOM || format != 32 || data == nullptr) {
    if (data != nullptr) XFree(data);
    return;
  }
  // Format-32 data arrives as longs.
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  bool vertical = false;
  bool horizontal = false;
  placement.place_minimized = false;
  placement.place_fullscreen = false;
  for (unsigned long i = 0; i < count; ++i) {
    if (atoms[i] == atom("_NET_WM_STATE_HIDDEN")) placement.place_minimized = true;
    if (atoms[i] == atom("_NET_WM_STATE_FULLSCREEN")) placement.place_fullscreen = true;
    if (atoms[i] == atom("_NET_WM_STATE_MAXIMIZED_VERT")) vertical = true;
    if (atoms[i] == atom("_NET_WM_STATE_MAXIMIZED_HORZ")) horizontal = true;
  }
  // As GDK counts it: maximized takes both directions.
  placement.place_maximized = vertical && horizontal;
  XFree(data);
}

// The window at this area (the client area in root coordinates, as GDK
// gives it), with the state that goes with its place. The window manager's
// own (synthetic) configure carries the place of its moment, which GDK's
// state matches; otherwise the place was read just now, perhaps after a
// maximize that GDK has not heard of yet, so the state is read now as well.
WindowPlacement placement_of(WindowRecord& record, GdkWindow* surface, const GdkRectangle& area,
                             bool place_of_its_moment) {
  WindowPlacement placement;
  read_state(gdk_window_get_state(surface), placement);
  placement.place_minimized = placement.minimized;
  placement.place_maximized = placement.maximized;
  placement.place_fullscreen = placement.fullscreen;
  if (!place_of_its_moment) read_current_state(surface, placement);
  const int scale = gdk_window_get_scale_factor(surface);
  const auto extents =
      frame_extents(record, surface, placement.place_maximized || placement.place_fullscreen);
  placement.outer_x = (area.x - extents.left) * scale;
  placement.outer_y = (area.y - extents.top) * scale;
  placement.inner_width = area.width * scale;
  placement.inner_height = area.height * scale;
  return placement;
}

// A reparenting window manager may move its frame after the window has heard
// of a resize, and then tells it nothing more: the place is read again a
// moment later, and a change is heard of as a move.
constexpr std::chrono::milliseconds place_check_delay{150};

void check_place_later(AppCore& core, const std::string& label) {
  WindowRecord* record = core.find(label);
  if (record == nullptr || record->place_check_due) return;
  record->place_check_due = main_thread::post_after(place_check_delay, [weak = core.self, label] {
    auto owner = weak.lock();
    WindowRecord* current = owner ? owner->find(label) : nullptr;
    if (current == nullptr) return;
    current->place_check_due = false;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(current->window));
    if (surface == nullptr || !current->configured ||
        !gtk_widget_get_mapped(GTK_WIDGET(current->window)))
      return;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(surface, &x, &y);
    if (x == current->configured->x && y == current->configured->y) return;
    current->configured->x = x;
    current->configured->y = y;
    const auto placement = placement_of(*current, surface, *current->configured, false);
    owner->dispatch_window_event(label, window_events::Moved{placement});
  });
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) noexcept {
  // GTK reports moves and resizes together, and repeats them; listeners hear
  // of a change once, with the place and size this configure gives.
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->find(context->label) : nullptr;
  if (record == nullptr) return FALSE;
  const GdkRectangle now{configure->x, configure->y, configure->width, configure->height};
  const auto before = record->configured;
  record->configured = now;
  const bool moved = !before || before->x != now.x || before->y != now.y;
  const bool resized = !before || before->width != now.width || before->height != now.height;
  // GDK reads a real configure's place when it handles it, not from the event.
  const bool place_of_its_moment = configure->send_event != FALSE;
  if (moved || resized) {
    const auto placement = placement_of(*record, configure->window, now, place_of_its_moment);
    if (moved) core->dispatch_window_event(context->label, window_events::Moved{placement});
    if (resized) core->dispatch_window_event(context->label, window_events::Resized{placement});
  }
  if (!place_of_its_moment) check_place_later(*core, context->label);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* state, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (auto core = context->core.lock()) {
    window_events::StateChanged changed;
    read_state(state->new_window_state, changed.placement);
    core->dispatch_window_event(context->label, changed);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  dispatch(*static_cast<SignalContext*>(data), window_events::FocusChanged{});
  return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  // Posted, so the key reaches the page first.
  if (auto core = static_cast<SignalContext*>(data)->core.lock())
    for (auto& task : core->first_key.happen()) main_thread::post(std::move(task));
  return FALSE;
}

// What the page asked for; an action without a request carries an empty URL,
// which no handler takes for a page to load.
NavigationRequest page_request(WebKitNavigationAction* action) {
  WebKitURIRequest* request =
      action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const bool by_user =
      action != nullptr && webkit_navigation_action_is_user_gesture(action) != FALSE;
  return {uri != nullptr ? uri : "", by_user ? Gesture::user : Gesture::none};
}

// Runs a page request's handler; a failure is reported and counts as a refusal.
template <class Handle>
bool answer_page_request(const std::string& label, const char* what,
                         const Handle& handle) noexcept {
  try {
    return handle();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "[webview] %s: %s refused after a failure: %s\n", label.c_str(), what,
                 printable(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "[webview] %s: %s refused after a failure\n", label.c_str(), what);
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->find(context->label) : nullptr;
  if (record == nullptr || type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // The handlers are copied first: they may change the windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    answer_page_request(context->label, "a new window", [&] {
      auto handler = record->new_window;
      if (handler) handler(page_request(action));
      return true;
    });
    return TRUE;
  }
  if (!record->navigation) return FALSE;
  // Fails closed: what the handler does not allow, or fails to decide, never loads.
  if (answer_page_request(context->label, "a navigation", [&] {
        auto handler = record->navigation;
        return handler(page_request(action));
      }))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void release_waiting_pages(AppCore& core) {
  for (auto& start : core.first_page.happen()) start();
}

// Queues work until the first page has loaded.
void wait_for_first_page_with(AppCore& core, std::function<void()> work) {
  // A first page that never finishes must not hold the work back for ever.
  if (core.first_page.waiting.empty())
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) noexcept -> gboolean {
          auto* weak = static_cast<std::weak_ptr<AppCore>*>(data);
          if (auto owner = weak->lock()) release_waiting_pages(*owner);
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<AppCore>(core.self),
        [](gpointer data) noexcept { delete static_cast<std::weak_ptr<AppCore>*>(data); });
  core.first_page.waiting.push_back(std::move(work));
}

// The view's URI as the document's, when it is (see DocumentState::url_changed).
void note_uri(WindowRecord& record, WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  try {
    record.document.url_changed(uri != nullptr ? uri : "",
                                webkit_web_view_is_loading(view) != FALSE);
  } catch (...) {
    // Out of memory: the document keeps the URL it had, which is its own.
    std::fputs("[webview] could not note a page's address\n", stderr);
  }
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Main-frame loads only: a frame's load never replaces the document.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (load == WEBKIT_LOAD_STARTED)
    if (auto core = context->core.lock())
      if (WindowRecord* record = core->find(context->label)) {
        record->load_failed = false;
        record->document.load_started();
      }
  if (load == WEBKIT_LOAD_COMMITTED) {
    if (auto core = context->core.lock()) {
      WindowRecord* record = core->find(context->label);
      window_events::PageCommitted event;
      event.shell_page = record != nullptr && std::exchange(record->shell_page_pending, false);
      event.error_page = record != nullptr && std::exchange(record->error_page_pending, false);
      if (record != nullptr) {
        record->own_page_committed = event.shell_page || event.error_page;
        const char* uri = webkit_web_view_get_uri(view);
        event.document = core->next_document++;
        try {
          record->document.committed(event.document, uri != nullptr ? uri : "");
        } catch (...) {
          // Without its URL the document is judged as no origin at all.
          record->document.committed(event.document, {});
        }
      }
      core->dispatch_window_event(context->label, event);
    }
  }
  if (load == WEBKIT_LOAD_FINISHED)
    if (auto core = context->core.lock()) {
      WindowRecord* record = core->find(context->label);
      if (record != nullptr) {
        // A load that failed before its commit, or became a download, left
        // the old document in place: its held answers go to it now.
        for (const auto& script : record->document.load_ended()) evaluate(view, script);
        // The URI now names the document shown, with what pushState did while it loaded.
        note_uri(*record, view);
      }
      if (record != nullptr && !record->load_failed && !record->own_page_committed) {
        core->dispatch_window_event(context->label, window_events::PageLoaded{});
      }
      release_waiting_pages(*core);
    }
  // Start-up leaves freed heap behind; hand it back once the first page is up.
  static bool trimmed = false;
  if (load == WEBKIT_LOAD_FINISHED && !trimmed) {
    trimmed = true;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) noexcept -> gboolean {
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }
}

// Errors that mean the network gave no answer at all, as opposed to a page
// the engine refused or a load that was cancelled.
LoadFailure classify(const GError* error) {
  if (error == nullptr) return LoadFailure::other;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::unreachable;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_HOST_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_PROXY_FAILED:
        return LoadFailure::unreachable;
      default:
        return LoadFailure::other;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)
    return LoadFailure::unreachable;
  return LoadFailure::other;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  if (!core || uri == nullptr) return FALSE;
  WindowEvent event{window_events::LoadFailed{uri, classify(error)}};
  core->dispatch_window_event(context->label, event);
  const auto* failed = std::get_if<window_events::LoadFailed>(&event);
  const bool handled = failed != nullptr && failed->handled;
  if (WindowRecord* record = core->find(context->label)) {
    record->load_failed = true;
    // The engine shows its error page unless on_load_failed_after runs.
    record->error_page_pending = !handled;
  }
  return handled ? TRUE : FALSE;
}

// Reached only when the engine showed no error page of its own (a cancelled load).
gboolean on_load_failed_after(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                              gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (auto core = context->core.lock())
    if (WindowRecord* record = core->find(context->label)) record->error_page_pending = false;
  return FALSE;
}

// pushState and fragment changes keep the document; during a load the URI
// names the load's target instead, which the document state ignores.
void on_uri_changed(GObject* object, GParamSpec*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->find(context->label) : nullptr;
  if (record == nullptr) return;
  note_uri(*record, WEBKIT_WEB_VIEW(object));
}

void on_scale_factor(GObject* object, GParamSpec*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  if (!core) return;
  // The window keeps its logical size; its size read back here may still be
  // one the window manager has not confirmed, while its content's is settled.
  GtkWidget* window = GTK_WIDGET(object);
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  GtkAllocation area{};
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window)))
    gtk_widget_get_allocation(content, &area);
  core->dispatch_window_event(
      context->label, window_events::ScaleChanged{static_cast<double>(scale), area.width * scale,
                                                  area.height * scale});
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  if (!core) return;
  const ProcessEnd end = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                             ? ProcessEnd::memory_limit
                         : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? ProcessEnd::by_request
                                                                          : ProcessEnd::crashed;
  core->dispatch_window_event(context->label, window_events::WebProcessEnded{end});
}

// The engine shows the notification through the desktop's notification
// service; the shell only hears of the click.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                              gpointer data) noexcept {
  connect(
      notification, "clicked",
      +[](WebKitNotification*, gpointer context) noexcept {
        dispatch(*static_cast<SignalContext*>(context), window_events::NotificationClicked{});
      },
      *static_cast<SignalContext*>(data));
  return FALSE;
}

// Origins allowed to notify are granted when the web process starts, so a
// request that still reaches the shell comes from any other origin.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) noexcept {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  const char* uri = webkit_web_view_get_uri(view);
  std::fprintf(stderr,
               "[webview] %s: notifications refused to a page outside the application (%s)\n",
               static_cast<SignalContext*>(data)->label.c_str(),
               printable(uri != nullptr ? uri : "").c_str());
  return TRUE;
}

// window.open() and its kind: the shell never opens a second web window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->find(context->label) : nullptr;
  if (record == nullptr || !record->new_window) return nullptr;
  answer_page_request(context->label, "a new window", [&] {
    auto handler = record->new_window;
    handler(page_request(action));
    return true;
  });
  return nullptr;
}

void on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (auto core = context->core.lock()) {
    core->forget_window(context->label);
    core->dispatch_window_event(context->label, window_events::Destroyed{});
  }
}

WebKitWebContext* web_context(AppCore& core) {
  if (core.web_context != nullptr) return core.web_context;
  WebKitWebsiteDataManager* manager = nullptr;
  if (const auto& dir = core.context.web_data_dir) {
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    if (!error) {
      const std::string base = dir->string();
      const std::string cache = (*dir / "cache").string();
      manager = WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                       "base-cache-directory", cache.c_str(), nullptr));
      // Cookies survive restarts only with a store of their own.
      const std::string cookies = (*dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(
          webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
  }
  core.web_context = manager != nullptr ? webkit_web_context_new_with_website_data_manager(manager)
                                        : webkit_web_context_new();
  if (manager != nullptr) g_object_unref(manager);
  // One application with few documents: a moderate cache, not a browser's.
  webkit_web_context_set_cache_model(core.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  configure_web_context(core, core.web_context);
  watch_downloads(core, core.web_context);
  register_schemes(core, core.web_context);
  return core.web_context;
}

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

void apply_flags(GtkWindow* window, const WindowConfig& config) {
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

WebKitWebView* make_web_view(AppCore& core, const WindowConfig& config) {
  WebKitWebContext* context = web_context(core);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  // Software rendering: it takes a third less memory for the process tree,
  // starts faster and avoids the blank windows that broken GPU drivers give;
  // pages of a notes application do not need the GPU.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  attach_page_bridge(core, config.label, config, content);
  // Later views share the first one's web process: one application, one
  // renderer, instead of a second process costing as much memory again.
  WebKitWebView* related = core.windows.empty() ? nullptr : core.windows.begin()->second.view;
  auto* view = WEBKIT_WEB_VIEW(
      related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings, "user-content-manager", content, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                        settings, "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return view;
}

// Runs `operation` on the window's widgets on the main thread, if it still exists.
template <class Operation>
void request(const std::shared_ptr<AppCore>& core, const std::string& label,
             const Operation& operation) {
  main_thread::invoke([weak = std::weak_ptr<AppCore>(core), label, operation] {
    if (auto owner = weak.lock())
      if (WindowRecord* record = owner->find(label)) operation(*record);
  });
}

template <class T, class Operation>
Result<T> ask(const std::shared_ptr<AppCore>& core, const std::string& label, Operation operation) {
  auto answer =
      main_thread::query([weak = std::weak_ptr<AppCore>(core), label, operation]() -> Result<T> {
        auto owner = weak.lock();
        WindowRecord* record = owner ? owner->find(label) : nullptr;
        if (record == nullptr) return fail("window not found");
        return operation(*record);
      });
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

}  // namespace

Result<Window> build_window(AppCore& core, const WindowBuilder& builder) {
  const WindowConfig& config = builder.config();
  if (core.find(config.label) != nullptr)
    return fail("a window labelled " + config.label + " already exists");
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

  const SignalContext context{core.self, config.label};
  connect(window, "delete-event", on_delete, context);
  connect(window, "configure-event", on_configure, context);
  connect(window, "window-state-event", on_state, context);
  connect(window, "focus-in-event", on_focus, context);
  connect(window, "focus-out-event", on_focus, context);
  connect(window, "key-press-event", on_key_press, context);
  connect(window, "destroy", on_destroy, context);
  connect(view, "decide-policy", on_decide_policy, context);
  connect(view, "create", on_create, context);
  connect(view, "load-changed", on_load_changed, context);
  connect(view, "notify::uri", on_uri_changed, context);
  connect(view, "load-failed", on_load_failed, context);
  g_signal_connect_data(
      view, "load-failed", G_CALLBACK(on_load_failed_after), new SignalContext(context),
      [](gpointer data, GClosure*) noexcept { delete static_cast<SignalContext*>(data); },
      G_CONNECT_AFTER);
  connect(window, "notify::scale-factor", on_scale_factor, context);
  watch_file_drags(core, config.label, view);
  connect(view, "web-process-terminated", on_web_process_terminated, context);
  connect(view, "show-notification", on_show_notification, context);
  connect(view, "permission-request", on_permission_request, context);

  core.windows[config.label] = WindowRecord{window,
                                            view,
                                            config,
                                            builder.navigation_handler(),
                                            builder.new_window_handler(),
                                            builder.download_handler(),
                                            std::nullopt,
                                            std::nullopt};
  {
    std::lock_guard lock(core.labels_mutex);
    core.labels.insert(config.label);
  }
  {
    // Listeners may place the window before it is first shown.
    core.dispatch_window_event(config.label, window_events::Created{});
  }
  const bool wait_for_first_page =
      !config.visible && !core.first_page.happened && core.windows.size() > 1;
  if (wait_for_first_page) {
    // Showing the window (or loading it otherwise) takes the address first.
    core.windows[config.label].deferred_uri = url->href();
    wait_for_first_page_with(core, [weak = core.self, label = config.label] {
      if (auto owner = weak.lock())
        if (WindowRecord* record = owner->find(label))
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

void App::after_first_page(std::function<void()> task) const {
  if (core_->first_page.happened) {
    main_thread::post(std::move(task));
    return;
  }
  // Queued behind the load's own events rather than run inside them.
  detail::wait_for_first_page_with(
      *core_, [task = std::move(task)]() mutable { main_thread::post(std::move(task)); });
}

void App::after_first_key(std::function<void()> task) const {
  if (core_->first_key.happened)
    main_thread::post(std::move(task));
  else
    core_->first_key.waiting.push_back(std::move(task));
}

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

namespace detail {
namespace {

MonitorInfo describe(GdkMonitor* monitor) {
  MonitorInfo info;
  if (monitor == nullptr) return info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model != nullptr ? model : "";
  info.x = area.x * scale;
  info.y = area.y * scale;
  info.width = area.width * scale;
  info.height = area.height * scale;
  info.work_x = work.x * scale;
  info.work_y = work.y * scale;
  info.work_width = work.width * scale;
  info.work_height = work.height * scale;
  info.scale_factor = scale;
  info.primary = gdk_monitor_is_primary(monitor);
  return info;
}

// The window manager's frame around the window as it announces it.
std::optional<FrameExtents> read_frame_extents(GdkWindow* surface) {
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(surface, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format,
                        &length, &data))
    return std::nullopt;
  std::optional<FrameExtents> extents;
  // Format-32 data arrives as longs, while the length counts four bytes an item.
  if (format == 32 && length >= 16) {
    const auto* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                           static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  g_free(data);
  return extents;
}

}  // namespace

// The frame of the resting (neither maximized nor full-screen) window is
// remembered: while the window manager changes a window's state it updates
// the frame and the place one after the other, and a reading in between
// would put the window's outer corner a border's width off. A maximized
// window's corner is not used for anything that needs the exact frame.
FrameExtents frame_extents(WindowRecord& record, GdkWindow* surface, bool resized_by_state) {
  if (record.normal_frame) return *record.normal_frame;
  auto extents = read_frame_extents(surface);
  if (!extents) return {};
  if (!resized_by_state) record.normal_frame = extents;
  return *extents;
}

namespace {

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor =
      surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  return monitor != nullptr ? monitor : gdk_display_get_primary_monitor(display);
}

}  // namespace
}  // namespace detail

Result<WindowInfo> Window::info() const {
  return detail::ask<WindowInfo>(
      core_, label_, [](detail::WindowRecord& record) -> Result<WindowInfo> {
        GtkWindow* window = record.window;
        GtkWidget* widget = GTK_WIDGET(window);
        WindowInfo info;
        const int scale = gtk_widget_get_scale_factor(widget);
        info.scale_factor = scale;
        const char* title = gtk_window_get_title(window);
        info.title = title != nullptr ? title : "";
        info.visible = gtk_widget_get_visible(widget);
        info.focused = gtk_window_is_active(window);
        info.maximized = gtk_window_is_maximized(window);
        info.resizable = gtk_window_get_resizable(window);
        info.decorated = gtk_window_get_decorated(window);
        info.closable = gtk_window_get_deletable(window);
        info.enabled = gtk_widget_get_sensitive(widget);
        info.always_on_top = record.config.always_on_top;
        info.maximizable = record.config.maximizable;
        info.minimizable = record.config.minimizable;
        if (GdkWindow* surface = gtk_widget_get_window(widget)) {
          const GdkWindowState state = gdk_window_get_state(surface);
          info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
          info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
          info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0 || info.always_on_top;
          int x = 0;
          int y = 0;
          gdk_window_get_origin(surface, &x, &y);
          info.inner_x = x * scale;
          info.inner_y = y * scale;
          const auto extents =
              detail::frame_extents(record, surface, info.maximized || info.fullscreen);
          info.outer_x = (x - extents.left) * scale;
          info.outer_y = (y - extents.top) * scale;
          int width = 0;
          int height = 0;
          gtk_window_get_size(window, &width, &height);
          info.outer_width = (width + extents.left + extents.right) * scale;
          info.outer_height = (height + extents.top + extents.bottom) * scale;
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        info.inner_width = width * scale;
        info.inner_height = height * scale;
        if (info.outer_width == 0) {
          info.outer_width = info.inner_width;
          info.outer_height = info.inner_height;
        }
        GtkSettings* settings = gtk_widget_get_settings(widget);
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        info.dark_theme = dark != FALSE;
        return info;
      });
}

std::vector<MonitorInfo> App::monitors() const {
  auto answer = main_thread::query([]() {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(detail::describe(gdk_display_get_monitor(display, i)));
    return monitors;
  });
  return answer ? *answer : std::vector<MonitorInfo>{};
}

Result<MonitorInfo> Window::monitor() const {
  return detail::ask<MonitorInfo>(core_, label_,
                                  [](detail::WindowRecord& record) -> Result<MonitorInfo> {
                                    return detail::describe(detail::monitor_of(record.window));
                                  });
}

Result<bool> Window::is_visible() const {
  return detail::ask<bool>(core_, label_, [](detail::WindowRecord& record) -> Result<bool> {
    return gtk_widget_get_visible(GTK_WIDGET(record.window)) != FALSE;
  });
}

Result<bool> Window::is_focused() const {
  return detail::ask<bool>(core_, label_, [](detail::WindowRecord& record) -> Result<bool> {
    if (gtk_window_is_active(record.window)) return true;
    // While a global shortcut's grab holds the keyboard, the toolkit counts
    // the window as inactive; the window manager's active window does not change.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(record.window));
    if (surface == nullptr) return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active =
        gdk_screen_get_active_window(gtk_widget_get_screen(GTK_WIDGET(record.window)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    const bool focused = active != nullptr && active == surface;
    if (active != nullptr) g_object_unref(active);
    return focused;
  });
}

Result<std::string> Window::url() const {
  return detail::ask<std::string>(core_, label_,
                                  [](detail::WindowRecord& record) -> Result<std::string> {
                                    const char* uri = webkit_web_view_get_uri(record.view);
                                    return std::string(uri != nullptr ? uri : "");
                                  });
}

}  // namespace tevani::platform
