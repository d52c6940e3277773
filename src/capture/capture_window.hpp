// The quick-capture window: created hidden at start, summoned and dismissed
// by the global shortcut or the tray, never destroyed.
#pragma once

#include <string>

#include "platform/app.hpp"

namespace tevani::capture {

// The label, the page's path segment and the path in the page script.
inline constexpr const char* capture_label = "capture";

// The page script run on every show: back to /capture, or tell the page.
inline constexpr const char* capture_script =
    "if (!location.pathname.startsWith('/capture')) { location.replace('/capture'); } else { "
    "window.dispatchEvent(new Event('quill:capture-shown')); }";

// The existing capture window, or a new hidden one. Main thread.
base::Result<platform::Window> capture_window(platform::App& app);

// Shows, re-centres and focuses the window, or hides it when it is already in
// front. The page hears of the summons once it has loaded: at once, after
// its load when it is still loading, after a reload when its load failed.
// The desktop's activation token, when it sent one, lets the window take the
// focus where only such a token does (Wayland). From any thread.
void show_capture(platform::App& app, const std::string& activation_token = {});

// Follows the capture page's loads, and tells a loaded page of a summons
// that waited for it. Main thread.
void handle_capture_event(const platform::Window& window, const platform::WindowEvent& event);

}  // namespace tevani::capture
