// GTK adapter of window events: the GTK and WebKit signal handlers of a
// window and its web view, which turn what happens to them into WindowEvents.
#include "platform/gtk/window_events_gtk.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "base/text.hpp"
#include "platform/gtk/app_core_gtk.hpp"
#include "platform/gtk/window_geometry_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform::detail {
namespace {

// What a signal handler needs to find its window again; owned by the connection.
struct SignalContext {
  std::weak_ptr<AppCore> core;
  std::string label;
};

template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback, const SignalContext& context,
             GConnectFlags flags = G_CONNECT_DEFAULT) {
  g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(callback), new SignalContext(context),
      [](gpointer data, GClosure*) noexcept { delete static_cast<SignalContext*>(data); }, flags);
}

// One signal's handler, of whatever signature the signal has.
struct Handler {
  template <class Callback>
  Handler(const char* signal_, Callback callback_, GConnectFlags flags_ = G_CONNECT_DEFAULT)
      : signal(signal_), callback(reinterpret_cast<GCallback>(callback_)), flags(flags_) {}
  const char* signal;
  GCallback callback;
  GConnectFlags flags;
};

void connect_all(gpointer instance, std::initializer_list<Handler> handlers,
                 const SignalContext& context) {
  for (const auto& [signal, callback, flags] : handlers)
    connect(instance, signal, callback, context, flags);
}

void dispatch(const SignalContext& context, WindowEvent event) {
  if (auto core = context.core.lock()) core->registry.dispatch(context.label, event);
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  if (!core) return FALSE;
  WindowEvent event{window_events::CloseRequested{}};
  core->registry.dispatch(context->label, event);
  const auto* close = std::get_if<window_events::CloseRequested>(&event);
  if (close == nullptr || !close->prevent_close) gtk_widget_destroy(widget);
  return TRUE;
}

// A reparenting window manager may move its frame after the window has heard
// of a resize, and then tells it nothing more: the place is read again a
// moment later, and a change is heard of as a move.
constexpr std::chrono::milliseconds place_check_delay{150};

void check_place_later(AppCore& core, const std::string& label) {
  WindowRecord* record = core.registry.find(label);
  if (record == nullptr || record->place_check_due) return;
  record->place_check_due = main_thread::post_after(place_check_delay, [weak = core.self, label] {
    auto owner = weak.lock();
    WindowRecord* current = owner ? owner->registry.find(label) : nullptr;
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
    owner->registry.dispatch(label, window_events::Moved{placement});
  });
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) noexcept {
  // GTK reports moves and resizes together, and repeats them; listeners hear
  // of a change once, with the place and size this configure gives.
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->registry.find(context->label) : nullptr;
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
    if (moved) core->registry.dispatch(context->label, window_events::Moved{placement});
    if (resized) core->registry.dispatch(context->label, window_events::Resized{placement});
  }
  if (!place_of_its_moment) check_place_later(*core, context->label);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* state, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (auto core = context->core.lock()) {
    window_events::StateChanged changed;
    read_state(state->new_window_state, changed.placement);
    core->registry.dispatch(context->label, changed);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  dispatch(*static_cast<SignalContext*>(data), window_events::FocusChanged{});
  return FALSE;
}

// Once every window is hidden, freed heap goes back to the system: the shell
// may wait in the tray for hours, and the allocator keeps up to 128 MiB of
// it otherwise (see Builder::build).
void on_unmap(GtkWidget*, gpointer data) noexcept {
  auto core = static_cast<SignalContext*>(data)->core.lock();
  if (!core) return;
  for (const auto& [label, record] : core->registry.records())
    if (gtk_widget_get_mapped(GTK_WIDGET(record.window))) return;
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, 5,
      [](gpointer) noexcept -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

gboolean on_key_press(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  if (auto core = static_cast<SignalContext*>(data)->core.lock()) first_key_pressed(*core);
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
                 base::printable(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "[webview] %s: %s refused after a failure\n", label.c_str(), what);
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->registry.find(context->label) : nullptr;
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

// Main-frame loads only: a frame's load never replaces the document.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  if (load == WEBKIT_LOAD_STARTED)
    if (auto core = context->core.lock())
      if (WindowRecord* record = core->registry.find(context->label)) {
        record->load_failed = false;
        record->document.load_started();
      }
  if (load == WEBKIT_LOAD_COMMITTED) {
    if (auto core = context->core.lock()) {
      WindowRecord* record = core->registry.find(context->label);
      window_events::PageCommitted event;
      event.shell_page = record != nullptr && std::exchange(record->shell_page_pending, false);
      event.error_page = record != nullptr && std::exchange(record->error_page_pending, false);
      if (record != nullptr) {
        record->own_page_committed = event.shell_page || event.error_page;
        const char* uri = webkit_web_view_get_uri(view);
        event.document = core->registry.next_document();
        try {
          record->document.committed(event.document, uri != nullptr ? uri : "");
        } catch (...) {
          // Without its URL the document is judged as no origin at all.
          record->document.committed(event.document, {});
        }
      }
      core->registry.dispatch(context->label, event);
    }
  }
  if (load == WEBKIT_LOAD_FINISHED)
    if (auto core = context->core.lock()) {
      WindowRecord* record = core->registry.find(context->label);
      if (record != nullptr) {
        // A load that failed before its commit, or became a download, left
        // the old document in place: its held answers go to it now.
        for (const auto& script : record->document.load_ended()) evaluate(view, script);
        // The URI now names the document shown, with what pushState did while it loaded.
        note_uri(*record, view);
      }
      if (record != nullptr && !record->load_failed && !record->own_page_committed) {
        core->registry.dispatch(context->label, window_events::PageLoaded{});
      }
      first_page_loaded(*core);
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
  core->registry.dispatch(context->label, event);
  const auto* failed = std::get_if<window_events::LoadFailed>(&event);
  const bool handled = failed != nullptr && failed->handled;
  if (WindowRecord* record = core->registry.find(context->label)) {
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
    if (WindowRecord* record = core->registry.find(context->label))
      record->error_page_pending = false;
  return FALSE;
}

// pushState and fragment changes keep the document; during a load the URI
// names the load's target instead, which the document state ignores.
void on_uri_changed(GObject* object, GParamSpec*, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->registry.find(context->label) : nullptr;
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
  core->registry.dispatch(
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
  core->registry.dispatch(context->label, window_events::WebProcessEnded{end});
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
               base::printable(uri != nullptr ? uri : "").c_str());
  return TRUE;
}

// window.open() and its kind: the shell never opens a second web window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) noexcept {
  auto* context = static_cast<SignalContext*>(data);
  auto core = context->core.lock();
  WindowRecord* record = core ? core->registry.find(context->label) : nullptr;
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
    core->registry.forget(context->label);
    core->registry.dispatch(context->label, window_events::Destroyed{});
  }
}

}  // namespace

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void watch_window_events(AppCore& core, const std::string& label, GtkWindow* window,
                         WebKitWebView* view) {
  const SignalContext context{core.self, label};
  connect_all(window,
              {{"delete-event", on_delete},
               {"configure-event", on_configure},
               {"window-state-event", on_state},
               {"focus-in-event", on_focus},
               {"focus-out-event", on_focus},
               {"key-press-event", on_key_press},
               {"destroy", on_destroy},
               {"unmap", on_unmap},
               {"notify::scale-factor", on_scale_factor}},
              context);
  connect_all(view,
              {{"decide-policy", on_decide_policy},
               {"create", on_create},
               {"load-changed", on_load_changed},
               {"notify::uri", on_uri_changed},
               {"load-failed", on_load_failed},
               {"load-failed", on_load_failed_after, G_CONNECT_AFTER},
               {"web-process-terminated", on_web_process_terminated},
               {"show-notification", on_show_notification},
               {"permission-request", on_permission_request}},
              context);
  watch_file_drags(core, label, view);
}

}  // namespace tevani::platform::detail
