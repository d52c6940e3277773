#include "app/shell.hpp"
#include "capture/capture_window.hpp"
#include "capture/shortcut.hpp"
#include "desktop/appearance.hpp"
#include "platform/spelling.hpp"
#include "tray/tray.hpp"
#include "update/installer.hpp"
#include "update/service.hpp"
#include "window/main_window.hpp"
#include "window/spelling.hpp"

namespace tevani::app {

base::Result<void> setup_shell(platform::App& app) {
  if (auto updates = update::register_update_service(app); !updates) return updates;
  // Where the desktop binds the shortcut itself, the tray's label follows its answers.
  capture::start_shortcut_service(
      app, [app](const std::optional<std::string>& trigger) { tray::show_shortcut(app, trigger); });
  // The registered text is for the tray's label; nothing here fails the setup.
  const auto shortcut = capture::register_capture_shortcut(app);
  if (auto tray = tray::build_tray(app, shortcut); !tray) return std::unexpected(tray.error());
  // Dictionaries take memory and a moment to load: they wait until the user types.
  app.after_first_key([app] {
    app.set_spell_checking(window::spell_languages(window::LocaleVariables::from_environment(),
                                                   platform::has_spelling_dictionary));
  });
  desktop::follow_color_scheme(app);
  // Handles are not kept: windows are looked up by label when needed.
  if (auto main = window::main_window(app); !main) return std::unexpected(main.error());
  if (auto capture = capture::capture_window(app); !capture)
    return std::unexpected(capture.error());
  // Never awaited: start-up does not wait for the feed.
  update::watch_for_updates(app);
  return {};
}

void handle_run_event(platform::App& app, const platform::RunEvent& event) {
  // An exit request is never cancelled; a downloaded update goes in on the
  // way out, but a session that is ending gets no password prompt.
  if (event.kind == platform::RunEventKind::exit)
    (void)update::install_pending_update(app, event.reason == platform::ExitReason::signal
                                                  ? update::InstallMode::unattended
                                                  : update::InstallMode::interactive);
}

void handle_second_instance(platform::App& app, const std::vector<std::string>& /*arguments*/,
                            const std::string& /*cwd*/) {
  // A second start never opens anything else, whatever its arguments.
  window::show_main(app);
}

}  // namespace tevani::app
