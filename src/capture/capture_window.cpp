#include "capture/capture_window.hpp"

#include "platform/main_thread.hpp"
#include "window/web_content.hpp"

namespace tevani::capture {

platform::Result<platform::Window> capture_window(platform::App& app) {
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

void show_capture(platform::App& app) {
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
  window.center();
  window.show();
  window.set_focus();
  window.eval(capture_script);
}

}  // namespace tevani::capture
