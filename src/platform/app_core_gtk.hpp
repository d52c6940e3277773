// The inside of the window shell, shared by its GTK adapter files only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/document_state.hpp"

namespace tevani::platform::detail {

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct WindowRecord {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowConfig config;
  NavigationHandler navigation;
  NewWindowHandler new_window;
  DownloadHandler download;
  // The last configure seen, so that only real moves and resizes are reported.
  std::optional<GdkRectangle> configured;
  // The window manager's frame around the resting window, once known.
  std::optional<FrameExtents> normal_frame;
  // A page of the shell's own is on its way in: its commit is reported as such.
  bool shell_page_pending = false;
  // The engine's error page is on its way in, likewise.
  bool error_page_pending = false;
  // The load in progress failed, or the committed page is not the one from the URL.
  bool load_failed = false;
  bool own_page_committed = false;
  // The page's address while it waits for the first page of the start-up.
  std::optional<std::string> deferred_uri{};
  // The place is to be read again shortly, after a configure GDK read it for.
  bool place_check_due = false;
  // The document the view shows, by which page calls are judged and answered.
  DocumentState document{};
};

// The frame around the window: the resting window's once it is known, so
// that readings in the middle of a state change stay consistent.
FrameExtents frame_extents(WindowRecord& record, GdkWindow* surface, bool resized_by_state);

// Work held back until something happens for the first time.
struct FirstTime {
  bool happened = false;
  std::vector<std::function<void()>> waiting;

  // The held-back work: all of it on the first call, none on later ones.
  std::vector<std::function<void()>> happen() {
    if (happened) return {};
    happened = true;
    return std::exchange(waiting, {});
  }
};

struct AppCore {
  AppContext context;
  std::vector<std::unique_ptr<Facility>> facilities;
  SetupHook setup;
  WindowEventHandler window_listener;
  RunEventHandler run_handler;
  std::weak_ptr<AppCore> self;
  std::mutex cleanup_mutex;
  std::vector<std::function<void()>> cleanups;

  GMainLoop* loop = nullptr;
  bool exiting = false;  // main thread only
  int exit_code = 0;
  ExitReason exit_reason = ExitReason::requested;
  std::optional<Error> setup_error;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // Labels may be looked up from any thread; the widgets only on the main thread.
  std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;
  std::map<std::string, WindowRecord, std::less<>> windows;

  WebKitWebContext* web_context = nullptr;
  // The trial run of the sandbox tool, started early so that nobody waits for it.
  GSubprocess* sandbox_probe = nullptr;
  std::vector<std::string> spell_languages;
  // The theme's own dark preference, before the shell changed it.
  std::optional<bool> theme_prefers_dark;
  // Pages of hidden windows wait for the first page shown to the user, so
  // that they do not compete with it for the web process at start-up.
  FirstTime first_page;
  // What only typing needs waits for the first key.
  FirstTime first_key;
  // Numbers documents as they commit, in every view: a number names one
  // document for the whole run. Main thread only.
  std::uint64_t next_document = 1;
  std::map<std::string, SchemeHandler> schemes;
  std::map<std::string, SchemeGate> scheme_gates;
  std::map<std::string, MessageHandler> message_handlers;
  InitScripts init_scripts;
  // Destinations given to downloads still running, so that two downloads
  // decided before either file exists never share one.
  std::set<std::filesystem::path> reserved_downloads;

  App handle() { return App(self.lock()); }
  WindowRecord* find(std::string_view label);
  std::pair<std::string, WindowRecord*> find_view(WebKitWebView* view);
  void dispatch_window_event(const std::string& label, WindowEvent& event);
  // For the kinds that ask no answer of their listeners.
  void dispatch_window_event(const std::string& label, WindowEvent&& event) {
    dispatch_window_event(label, event);
  }
  void forget_window(const std::string& label);
  void deliver_run_event(const RunEvent& event);
  void run_cleanup();
  // Stops the loop with this status, once; from any thread.
  void request_exit(int code, ExitReason reason);
};

// Creates the window and its web view from the builder. Main thread.
Result<Window> build_window(AppCore& core, const WindowBuilder& builder);

// Registers the program's URL schemes on the web context.
void register_schemes(AppCore& core, WebKitWebContext* context);
// Installs the message handlers and init scripts on a new web view's content manager.
void attach_page_bridge(AppCore& core, const std::string& label, const WindowConfig& config,
                        WebKitUserContentManager* content);

// Starts trying out the web-process sandbox when the application wants it.
void start_sandbox_probe(AppCore& core);
// Applies the sandbox, notification and spelling choices to the new web context.
void configure_web_context(AppCore& core, WebKitWebContext* context);

// Takes files dragged from the desktop over the view away from the engine,
// which would open them in place of the page, and reports them as window events.
void watch_file_drags(AppCore& core, const std::string& label, WebKitWebView* view);

// Chooses destinations for the web context's downloads and reports them to
// the observer of the window that started them.
void watch_downloads(AppCore& core, WebKitWebContext* context);

}  // namespace tevani::platform::detail
