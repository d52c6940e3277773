#include "capture/capture_window.hpp"

#include <memory>
#include <utility>
#include <variant>

#include "platform/main_thread.hpp"
#include "window/web_content.hpp"

namespace tevani::capture {
namespace {

// The capture page as the shell last saw it.
enum class PageState {
  waiting,  // not loaded yet, or loading
  ready,    // loaded from its address
  failed,   // its load failed or its web process died
};

// What the shell knows of the capture page. Main thread only.
struct CapturePage {
  PageState state = PageState::waiting;
  // A summons waits to be told to the page once it has loaded.
  bool summons_waiting = false;
};

CapturePage& capture_page(const platform::App& app) {
  if (auto* page = app.try_state<CapturePage>()) return *page;
  app.manage(std::make_shared<CapturePage>());
  return app.state<CapturePage>();
}

// Tells the page of the summons now, or once it can hear it: a page still
// loading is waited for, a failed one is loaded again first. Main thread.
void tell_page(const platform::Window& window) {
  auto& page = capture_page(window.app());
  if (page.state == PageState::ready) {
    window.eval(capture_script);
    return;
  }
  if (page.state == PageState::failed) window.reload();
  page.summons_waiting = true;
}

}  // namespace

base::Result<platform::Window> capture_window(platform::App& app) {
  if (auto existing = app.window(capture_label)) return *existing;
  platform::WindowConfig config;
  config.label = capture_label;
  config.url = {platform::WindowUrl::Kind::app_path, capture_label};
  config.title = "Quick capture";
  config.width = 560;
  config.height = 400;
  config.resizable = false;
  config.minimizable = false;
  config.maximizable = false;
  config.closable = true;
  config.decorations = true;
  config.visible = false;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.center = true;
  platform::WindowBuilder builder(config);
  window::with_shell_behaviour(builder, app);
  return app.build_window(builder);
}

void show_capture(platform::App& app, const std::string& activation_token) {
  auto built = platform::main_thread::query([&app] { return capture_window(app); });
  if (!built || !*built) return;
  const platform::Window& window = **built;
  const auto visible = window.is_visible();
  if (visible && *visible) {
    const auto focused = window.is_focused();
    if (focused && *focused) {
      window.hide();
      return;
    }
  }
  platform::use_activation_token(activation_token);
  window.center();
  window.show();  // also starts a page that still waits for the start-up
  window.set_focus();
  platform::main_thread::invoke([window] { tell_page(window); });
}

void handle_capture_event(const platform::Window& window, const platform::WindowEvent& event) {
  if (window.label() != capture_label) return;
  auto& page = capture_page(window.app());
  namespace events = platform::window_events;
  std::visit(platform::Overloaded{
                 [&](const events::PageCommitted& committed) {
                   // The shell's offline page and the engine's error page are no capture page.
                   if (!committed.shell_page && !committed.error_page)
                     page.state = PageState::waiting;
                 },
                 [&](const events::PageLoaded&) {
                   page.state = PageState::ready;
                   if (std::exchange(page.summons_waiting, false)) window.eval(capture_script);
                 },
                 [&](const events::LoadFailed&) { page.state = PageState::failed; },
                 [&](const events::WebProcessEnded& ended) {
                   if (ended.end != platform::ProcessEnd::by_request)
                     page.state = PageState::failed;
                 },
                 [&](const events::Destroyed&) { page = CapturePage{}; },
                 [](const auto&) {},
             },
             event);
}

}  // namespace tevani::capture
