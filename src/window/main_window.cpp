/*
 * Builds the main window from its declaration and the shared content handlers, and answers window
 * events. A close request only hides the window, so it still exists when show_main looks it up by
 * label to bring it forward.
 */
#include "window/main_window.hpp"

#include <algorithm>
#include <variant>

#include "base/process.hpp"
#include "core/config.hpp"
#include "window/web_content.hpp"

namespace tevani::window {

bool started_hidden(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, "--hidden") != arguments.end();
}

base::Result<platform::Window> main_window(platform::App& app) {
  const auto& config = app.state<const core::AppConfig>();
  const platform::WindowConfig* declaration = config.window(main_label);
  if (declaration == nullptr) return base::fail("window not found");
  platform::WindowBuilder builder(*declaration);
  // Must come before build_window: the handlers are set on the builder and take their label from
  // its configuration.
  with_shell_behaviour(builder, app);
  // Only the command line decides whether the window starts visible.
  builder.config().visible = !started_hidden(base::process_arguments());
  return app.build_window(builder);
}

void show_main(const platform::App& app) {
  auto main = app.window(main_label);
  if (!main) return;
  // Covers a minimized and a hidden window alike; focus comes last, when the window can take it.
  main->unminimize();
  main->show();
  main->set_focus();
}

void handle_window_event(const platform::Window& window, platform::WindowEvent& event) {
  // A notification from either window leads to the main one.
  if (std::holds_alternative<platform::window_events::NotificationClicked>(event))
    show_main(window.app());
  auto* close = std::get_if<platform::window_events::CloseRequested>(&event);
  if (close == nullptr) return;
  close->prevent_close = true;
  window.hide();
}

}  // namespace tevani::window
