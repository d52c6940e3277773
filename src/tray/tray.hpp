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

// Builds the menu, registers the shell's state with two of its items and puts
// the icon in the notification area. Main thread.
base::Result<void> build_tray(const platform::App& app, const std::optional<std::string>& shortcut);

// What an activated menu item does; an unknown id does nothing.
void handle_menu_event(const platform::App& app, const std::string& id);

}  // namespace tevani::tray
