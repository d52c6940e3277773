// The inside of the window shell, shared by its GTK adapter files only: the
// owner of the window registry, the web engine and the start-up gate, with
// the event loop, managed state, exit and clean-up.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/startup_gate_gtk.hpp"
#include "platform/gtk/web_engine_gtk.hpp"
#include "platform/gtk/window_registry_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform::detail {

struct AppCore {
  AppContext context;
  std::vector<std::unique_ptr<Facility>> facilities;
  SetupHook setup;
  RunEventHandler run_handler;
  std::weak_ptr<AppCore> self;
  std::mutex cleanup_mutex;
  std::vector<std::function<void()>> cleanups;

  GMainLoop* loop = nullptr;
  bool exiting = false;  // main thread only
  int exit_code = 0;
  ExitReason exit_reason = ExitReason::requested;
  std::optional<base::Error> setup_error;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // The theme's own dark preference, before the shell changed it.
  std::optional<bool> theme_prefers_dark;

  WindowRegistry registry{self, facilities};
  WebEngine engine;
  StartupGate startup;

  App handle() { return App(self.lock()); }
  void deliver_run_event(const RunEvent& event);
  void run_cleanup();
  // Stops the loop with this status, once; from any thread.
  void request_exit(int code, ExitReason reason);
};

// Runs `operation` on the window's record on the main thread, if the window still exists.
template <class Operation>
void request(const std::shared_ptr<AppCore>& core, const std::string& label,
             const Operation& operation) {
  main_thread::invoke([weak = std::weak_ptr<AppCore>(core), label, operation] {
    if (auto owner = weak.lock())
      if (WindowRecord* record = owner->registry.find(label)) operation(*record);
  });
}

// Asks the window's record on the main thread, and waits for the answer.
template <class T, class Operation>
base::Result<T> ask(const std::shared_ptr<AppCore>& core, const std::string& label,
                    Operation operation) {
  auto answer = main_thread::query(
      [weak = std::weak_ptr<AppCore>(core), label, operation]() -> base::Result<T> {
        auto owner = weak.lock();
        WindowRecord* record = owner ? owner->registry.find(label) : nullptr;
        if (record == nullptr) return base::fail("window not found");
        return operation(*record);
      });
  if (!answer) return std::unexpected(answer.error());
  return *answer;
}

// Creates the window and its web view from the builder. Main thread.
base::Result<Window> build_window(AppCore& core, const WindowBuilder& builder);

// Takes files dragged from the desktop over the view away from the engine,
// which would open them in place of the page, and reports them as window events.
void watch_file_drags(AppCore& core, const std::string& label, WebKitWebView* view);

}  // namespace tevani::platform::detail
