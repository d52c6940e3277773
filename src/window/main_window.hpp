// The main window: built once from the "main" declaration, brought forward by
// show_main, and, like every window of the shell, hidden instead of closed.
#pragma once

#include <string>
#include <vector>

#include "platform/app.hpp"

namespace tevani::window {

inline constexpr const char* main_label = "main";

base::Result<platform::Window> main_window(platform::App& app);
void show_main(const platform::App& app);
// Close hides every window; a click on a notification brings the main window forward.
void handle_window_event(const platform::Window& window, platform::WindowEvent& event);

// True when an argument is exactly "--hidden" (the program path included).
bool started_hidden(const std::vector<std::string>& arguments);

}  // namespace tevani::window
