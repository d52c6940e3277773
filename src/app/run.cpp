#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell.hpp"
#include "base/process.hpp"
#include "bridge/bridge.hpp"
#include "capture/capture_window.hpp"
#include "core/dirs.hpp"
#include "core/identity.hpp"
#include "desktop/autostart.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/window_state_service.hpp"
#include "tray/tray.hpp"
#include "window/main_window.hpp"
#include "window/recovery.hpp"

namespace tevani::app {
namespace {

constexpr std::size_t context_stack_size = std::size_t{8} << 20;
// Size, position, maximized and full screen; never visibility or decorations.
constexpr unsigned window_state_flags =
    desktop::state_flags::size | desktop::state_flags::position | desktop::state_flags::maximized |
    desktop::state_flags::fullscreen;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  base::end_process(fatal_status);
}

struct Context {
  std::shared_ptr<const core::AppConfig> config;
  platform::AppContext app;
};

base::Result<Context> build_context(const ConfigFactory& build) {
  auto config = build();
  if (!config) return std::unexpected(config.error());
  platform::AppContext app;
  app.windows = (*config)->windows;
  app.base_url = (*config)->production_url;
  app.default_icon = (*config)->default_icon;
  app.window_class = (*config)->identifier;
  // Web views keep their storage with the rest of the application's data.
  if (auto dir = core::app_dir(core::UserDir::local_data)) app.web_data_dir = *dir;
  // Pages come from the network, so their processes are confined where the desktop allows it.
  app.web_sandbox = platform::WebSandbox::where_available;
  app.notifying_origins = {(*config)->production_url, (*config)->second_production_url};
  return Context{*config, std::move(app)};
}

// The configuration is built on a thread of its own with a large stack, and
// start-up waits for it.
Context build_context_on_thread(const ConfigFactory& build) {
  struct Job {
    const ConfigFactory* build;
    std::optional<base::Result<Context>> result;
  } job{&build, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread{};
  int error = pthread_create(
      &thread, &attributes,
      [](void* data) noexcept -> void* {
        auto* work = static_cast<Job*>(data);
        try {
          work->result = build_context(*work->build);
        } catch (const std::exception& exception) {
          work->result = base::fail(exception.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    fatal("creating the generated application context panicked: " +
          (job.result ? job.result->error().message : std::string("no result")));
  return std::move(**job.result);
}

}  // namespace

std::string setup_failure_message(const base::Error& error) {
  return "Failed to setup app: " + error.message;
}

void run_with(const ConfigFactory& build) {
  // Before anything can replace the program file or change the environment.
  base::capture_start_facts();
  platform::Builder builder;
  // Initialised in this order; a later start hands over in the first one and
  // ends here, before any window or tray exists.
  builder.facility(desktop::single_instance_facility(core::identifier, handle_second_instance))
      .facility(std::make_unique<desktop::WindowStateService>(
          window_state_flags, std::set<std::string, std::less<>>{capture::capture_label}))
      .facility(desktop::launch_at_login_facility({"--hidden"}));
  builder.setup(setup_shell)
      .on_window_event([](const platform::Window& window, platform::WindowEvent& event) {
        if (!tray::quit_on_close(window, event)) window::handle_window_event(window, event);
        window::handle_recovery(window, event);
        capture::handle_capture_event(window, event);
        bridge::window_event(window, event);
      });

  Context context = build_context_on_thread(build);
  auto app = builder.build(std::move(context.app));
  if (!app) fatal("failed to build the application: " + app.error().message);
  app->manage(context.config);
  // The invoke key is drawn before any window exists.
  bridge::install_bridge(*app);

  auto status = app->run(handle_run_event);
  if (!status) fatal(setup_failure_message(status.error()));
  // The clean-up has run: window state written, bus name released. The
  // updater and the shortcut listener may still be at work, so the process
  // ends without tearing down what they use.
  base::end_process(*status);
}

void run() { run_with(core::build_config); }

}  // namespace tevani::app
