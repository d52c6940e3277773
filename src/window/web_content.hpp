// The web-content policy that both windows share: which navigations stay in
// the window, what a request for a new window does, what is handed to the
// desktop and how often, and where downloads go.
#pragma once

#include <string>

#include "platform/app.hpp"

namespace tevani::window {

// Installs the navigation, new-window and download handlers on the builder.
platform::WindowBuilder& with_shell_behaviour(platform::WindowBuilder& builder,
                                              const platform::App& app);

// The window whose page asks for a hand-off, and whether the user started it.
struct HandoffSource {
  std::string label;
  platform::Gesture gesture = platform::Gesture::none;
};

// Hands the URL to the desktop's default handler, unless its scheme is not one
// the desktop is asked to open or the window has handed off too much lately;
// each refusal, and a failure, is reported on stderr.
void open_in_browser(const platform::App& app, const HandoffSource& source, const base::Url& url);

// Whether a navigation of a page or frame proceeds; what leaves for the
// desktop or is refused is cancelled.
bool decide_navigation(const platform::App& app, const std::string& label,
                       const platform::NavigationRequest& request);

// Application URLs are shown in the main window, web, mail and telephone URLs
// handed to the desktop, anything else refused.
void open_new_window_request(const platform::App& app, const std::string& label,
                             const platform::NavigationRequest& request);

// Remembers each download's destination and reveals the file when it finished well.
void handle_download(const platform::App& app, const platform::DownloadEvent& event);

}  // namespace tevani::window
