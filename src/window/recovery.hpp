// Keeps the windows' pages alive. A page whose web process died is loaded
// again at once; a second death within a minute gives way to a page of the
// shell's own with a Reload button. When a window cannot reach the
// application at all, a page says so and tries again by itself, sooner when
// the network comes back or another window reaches the application again.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/window.hpp"

namespace tevani::window {

using Clock = std::chrono::steady_clock;

enum class CrashResponse {
  reload,       // load the page again
  offer_reload  // show the reload page and leave it to the user
};

// The deaths of one window's web process.
class CrashHistory {
 public:
  // Within this time of the previous death, a death is not answered by a reload.
  static constexpr std::chrono::seconds repeat_window{60};
  CrashResponse record(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

// The wait before retry number `attempt` (from 0) of an unreachable page:
// a few seconds at first, backing off to half a minute.
std::chrono::seconds offline_retry_delay(unsigned attempt);

// The shell's own pages, ready to show.
std::string offline_page(std::chrono::seconds retry_in);
// The reload page's button loads `url` again.
std::string reload_page(const std::string& url);

// Answers web-process deaths, failed loads and commits of the window's page. Main thread.
void handle_recovery(const platform::Window& window, platform::WindowEvent& event);

}  // namespace tevani::window
