#include "window/web_content.hpp"

#include <cstdio>

#include "core/shell_state.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"
#include "window/content_policy.hpp"
#include "window/main_window.hpp"

namespace tevani::window {

platform::WindowBuilder& with_shell_behaviour(platform::WindowBuilder& builder,
                                              const platform::App& app) {
  builder.on_navigation([app](const std::string& text) {
    auto url = platform::Url::parse(text);
    if (!url) return true;  // nothing to judge: the engine deals with it
    const bool stays = stays_in_webview(*url);
    if (!stays) open_in_browser(app, *url);
    return stays;
  });
  builder.on_new_window([app](const std::string& text) {
    if (auto url = platform::Url::parse(text)) open_new_window_request(app, *url);
  });
  builder.on_download([app](const platform::DownloadEvent& event) {
    handle_download(app, event);
    return true;
  });
  return builder;
}

void open_in_browser(const platform::App& /*app*/, const platform::Url& url) {
  if (auto opened = platform::open_url(url.href()); !opened)
    std::fprintf(stderr, "[links] could not open %s: %s\n", platform::printable(url.href()).c_str(),
                 platform::printable(opened.error().message).c_str());
}

void open_new_window_request(const platform::App& app, const platform::Url& url) {
  if (!is_app_url(url)) {
    open_in_browser(app, url);
    return;
  }
  platform::main_thread::invoke([app, href = url.href()] {
    show_main(app);
    if (auto main = app.window(main_label)) main->navigate(href);
  });
}

void handle_download(const platform::App& app, const platform::DownloadEvent& event) {
  auto destinations = app.state<core::ShellState>().download_destinations.lock();
  if (!destinations) return;
  auto& entries = **destinations;
  const std::string key = event.url.href();
  if (event.kind == platform::DownloadEvent::Kind::requested) {
    entries[key] = event.destination;
    return;
  }
  std::optional<std::filesystem::path> remembered;
  if (auto found = entries.find(key); found != entries.end()) {
    remembered = found->second;
    entries.erase(found);
  }
  const auto path = event.path ? event.path : remembered;
  // The reveal happens under the lock, so entries stay consistent with what is shown.
  if (event.success && path && !path->empty()) (void)platform::reveal_file(*path);
}

}  // namespace tevani::window
