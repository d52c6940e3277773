// The quick-capture window: created hidden at start, summoned and dismissed
// by the global shortcut or the tray, never destroyed.
#pragma once

#include "platform/app.hpp"

namespace tevani::capture {

// The label, the page's path segment and the path in the page script.
inline constexpr const char* capture_label = "capture";

// The page script run on every show: back to /capture, or tell the page.
inline constexpr const char* capture_script =
    "if (!location.pathname.startsWith('/capture')) { location.replace('/capture'); } else { "
    "window.dispatchEvent(new Event('quill:capture-shown')); }";

// The existing capture window, or a new hidden one. Main thread.
platform::Result<platform::Window> capture_window(platform::App& app);

// Shows, re-centres and focuses the window, or hides it when it is already in
// front. From any thread.
void show_capture(platform::App& app);

}  // namespace tevani::capture
