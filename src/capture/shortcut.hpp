// The capture shortcut: chosen from settings.json or the built-in default,
// registered once at start-up with the global-shortcut service.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace tevani::capture {

inline constexpr const char* default_shortcut = "CommandOrControl+Shift+Space";
// The desktop's name for the shortcut and what it shows the user it does.
inline constexpr const char* shortcut_id = "capture";
inline constexpr const char* shortcut_description = "New note";

// Hears the shortcut's trigger as the desktop describes it whenever the
// desktop binds or rebinds it; nothing when it has none. Main thread.
using TriggerListener = std::function<void(const std::optional<std::string>& trigger)>;

// Starts the global-shortcut service with its one handler: a press summons
// the capture window. Registers the service with the application.
void start_shortcut_service(platform::App& app, const TriggerListener& triggers);

// Registers the configured shortcut, else the default; returns the text of
// the one that was registered. Where the desktop binds shortcuts itself (the
// portal), nothing is returned: the desktop's answer comes to the trigger
// listener. Problems go to standard error.
std::optional<std::string> register_capture_shortcut(platform::App& app);

}  // namespace tevani::capture
