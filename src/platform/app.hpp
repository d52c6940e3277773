// The window shell: an application builder with facilities initialised in
// order, a setup hook, window-event and run-event handlers, state keyed by
// type, windows looked up by label, exit with a status, and restart.
// Product logic does not live here; it is handed in as hooks.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"
#include "platform/ipc.hpp"
#include "platform/window.hpp"
#include "platform/window_config.hpp"

namespace tevani::platform {

class App;

enum class RunEventKind {
  ready,           // the event loop runs and the setup hook has succeeded
  exit_requested,  // an exit was asked for; the loop stops after this event
  exit,            // delivered once, after the loop has stopped
};

// Why the shell is ending: asked from within (the tray's "Quit"), or told to
// by a termination signal (the session is logging out, nobody is there to
// answer a prompt).
enum class ExitReason { requested, signal };

struct RunEvent {
  RunEventKind kind;
  int code = 0;  // the requested exit status, for exit_requested and exit
  ExitReason reason = ExitReason::requested;  // for exit_requested and exit
};

// A platform service registered on the builder. Facilities are initialised in
// registration order while the application is built, see the window and run
// events after the program's own handlers, and are cleaned up at exit in
// reverse order.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  virtual base::Result<void> initialise(App& app) = 0;
  virtual void on_window_event(App& /*app*/, const Window& /*window*/,
                               const WindowEvent& /*event*/) {}
  virtual void on_run_event(App& /*app*/, const RunEvent& /*event*/) {}
  virtual void cleanup(App& /*app*/) {}
};

// Whether web processes run in the engine's sandbox.
enum class WebSandbox {
  off,
  where_available,  // on where the sandbox tool is installed and works; said once when not
};

// What the window shell needs to know of the application to build it.
struct AppContext {
  std::vector<WindowConfig> windows;
  base::Url base_url;  // app-path window URLs resolve against it
  RgbaImage default_icon;
  // The windows' class, which desktop entries name to match windows to icons.
  std::string window_class;
  // Where web views keep cookies, storage and cache; the engine's default when empty.
  std::optional<std::filesystem::path> web_data_dir;
  WebSandbox web_sandbox = WebSandbox::off;
  // Origins whose pages may show notifications; every other origin is refused.
  std::vector<base::Url> notifying_origins;
};

using SetupHook = std::function<base::Result<void>(App&)>;
using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;

namespace detail {
struct AppCore;
}

// A handle on the running application; cheap to copy and usable from any
// thread. Window operations are carried out on the main thread.
class App {
 public:
  // Runs the event loop until an exit request. Returns the requested exit
  // status after the exit event and clean-up, or the setup hook's error.
  base::Result<int> run(RunEventHandler handler);

  // Managed state, one value per type. manage() answers false when a value of
  // that type is already registered (the first one stays).
  template <class T>
  bool manage(const std::shared_ptr<T>& value) const {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(
                                        std::const_pointer_cast<std::remove_const_t<T>>(value)));
  }
  // The registered value; a missing one is a programming error that stops the process.
  template <class T>
  T& state() const {
    return *static_cast<T*>(state_erased(typeid(T), /*required=*/true));
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(state_erased(typeid(T), /*required=*/false));
  }

  const AppContext& context() const;

  // Windows, by label. window() works from any thread.
  std::optional<Window> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  // The display's monitors; empty when the event loop is gone.
  std::vector<MonitorInfo> monitors() const;
  // Builds a window and its web view. Main thread only.
  base::Result<Window> build_window(const WindowBuilder& builder) const;

  // Page communication, for every web view built afterwards. Main thread,
  // before the first window.
  void register_uri_scheme(const std::string& scheme, SchemeHandler handler,
                           std::optional<SchemeGate> gate = std::nullopt) const;
  void register_message_handler(const std::string& name, MessageHandler handler) const;
  void set_init_scripts(InitScripts scripts) const;

  // Runs the task on the main thread once the first page has loaded (at
  // most a few seconds from now), for work that must not delay it. Main thread.
  void after_first_page(std::function<void()> task) const;
  // Runs the task on the main thread once the user has pressed a key in one
  // of the windows, right after that key has been handled: for what only
  // typing needs. Main thread.
  void after_first_key(std::function<void()> task) const;

  // Marks misspelled words in editable text, checked against these
  // dictionaries (tags such as "en_US"); none turns the checking off. Main thread.
  void set_spell_checking(std::vector<std::string> languages) const;
  // Asks for the dark or the light variant of the theme, for the windows and
  // for what pages see as the preferred colour scheme; none leaves the
  // theme's own choice. Every window hears theme_changed when the variant
  // changes. Main thread.
  void set_dark_preference(std::optional<bool> dark) const;

  // Work for the exit clean-up, run after the facilities' own, on the main thread.
  void at_cleanup(std::function<void()> work) const;

  // Asks the event loop to stop with this status; from any thread.
  void exit(int code) const;
  // Runs the exit clean-up, starts the program file (as captured at start-up)
  // again with the same arguments and exits with status 0, without
  // delivering an exit event. Main thread.
  [[noreturn]] void restart() const;

  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  void* state_erased(std::type_index type, bool required) const;
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& facility(std::unique_ptr<Facility> facility);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);

  // Opens the display, creates the event loop and initialises the facilities
  // in registration order. A facility may end the process here.
  base::Result<App> build(AppContext context);

 private:
  std::unique_ptr<detail::AppCore> core_;
};

}  // namespace tevani::platform
