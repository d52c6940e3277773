// The web-content policy that both windows share: which navigations stay in
// the window, what a request for a new window does, and where downloads go.
#pragma once

#include "platform/app.hpp"

namespace tevani::window {

// Installs the navigation, new-window and download handlers on the builder.
platform::WindowBuilder& with_shell_behaviour(platform::WindowBuilder& builder,
                                              const platform::App& app);

// Hands the URL to the desktop's default handler; reports a failure on stderr.
void open_in_browser(const platform::App& app, const platform::Url& url);

// Application URLs are shown in the main window, everything else in the desktop.
void open_new_window_request(const platform::App& app, const platform::Url& url);

// Remembers each download's destination and reveals the file when it finished well.
void handle_download(const platform::App& app, const platform::DownloadEvent& event);

}  // namespace tevani::window
