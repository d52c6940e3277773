// The signal handlers of a window and its web view, which report what
// happens to them as WindowEvents and keep the window's record up to date.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tevani::platform::detail {

struct AppCore;

// Connects the handlers of the new window labelled `label` and its view. Main thread.
void watch_window_events(AppCore& core, const std::string& label, GtkWindow* window,
                         WebKitWebView* view);

// Runs the script in the view's page, without waiting for its result.
void evaluate(WebKitWebView* view, const std::string& script);

}  // namespace tevani::platform::detail
