// The shell's tray icon and its menu: open the main window, summon the
// capture window, launch at login, restart into an update, quit.
#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace tevani::tray {

inline constexpr const char* tray_id = "quill";

// "New note (<shortcut>)" with "CommandOrControl" shown as "Ctrl", or
// "New note" when no shortcut is registered.
std::string new_note_label(const std::optional<std::string>& shortcut);

// Builds the menu, registers the shell's state with two of its items, puts
// the icon in the notification area and starts following whether the
// desktop has one (said once on standard error). Main thread.
base::Result<void> build_tray(const platform::App& app, const std::optional<std::string>& shortcut);

// Shows the capture shortcut's trigger, as the desktop describes it, in the
// "New note" label. Main thread.
void show_shortcut(const platform::App& app, const std::optional<std::string>& trigger);

// Installs a downloaded update, then ends the shell with status 0.
void quit(const platform::App& app);

// On a desktop without a notification area nothing could bring a hidden
// main window back or quit the shell, so a close of the main window quits
// like "Quit" does. True when it did. Main thread.
bool quit_on_close(const platform::Window& window, platform::WindowEvent& event);

// What an activated menu item does; an unknown id does nothing.
void handle_menu_event(const platform::App& app, const std::string& id);

}  // namespace tevani::tray
