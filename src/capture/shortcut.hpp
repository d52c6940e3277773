// The capture shortcut: chosen from settings.json or the built-in default,
// registered once at start-up with the global-shortcut service.
#pragma once

#include <optional>
#include <string>

#include "platform/app.hpp"

namespace tevani::capture {

inline constexpr const char* default_shortcut = "CommandOrControl+Shift+Space";

// Starts the global-shortcut service with its one handler: a press summons
// the capture window. Registers the service with the application.
void start_shortcut_service(platform::App& app);

// Registers the configured shortcut, else the default; returns the text of
// the one that was registered. Problems go to standard error.
std::optional<std::string> register_capture_shortcut(platform::App& app);

}  // namespace tevani::capture
