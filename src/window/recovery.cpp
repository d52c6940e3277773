/*
 * Answers three kinds of window event from a record kept per window label in the application's
 * state. A dead web process leads to a reload or to the reload page, depending on the time since
 * the previous death. An unreachable application page gives way to the offline page and a timed
 * retry, and the first real page to commit ends that state and wakes the other waiting windows.
 * Each timer carries a generation number and does nothing once the record has moved past it.
 */
#include "window/recovery.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <variant>

#include "base/text.hpp"
#include "platform/app.hpp"
#include "platform/main_thread.hpp"
#include "platform/network.hpp"
#include "window/content_policy.hpp"

namespace tevani::window {
namespace pages {
extern const std::string_view offline;
extern const std::string_view reload;
extern const std::string_view style;
}  // namespace pages

namespace {

// What the shell remembers of one window's troubles. Main thread only.
struct WindowRecovery {
  CrashHistory crashes;
  bool offline_shown = false;
  // Failed loads since a real page last committed; selects the next delay.
  unsigned attempts = 0;
  // Bumped whenever a scheduled retry is no longer wanted.
  unsigned generation = 0;
};

struct RecoveryState {
  std::map<std::string, WindowRecovery, std::less<>> windows;
  bool watching_network = false;
};

// Made on first use and owned by the application, so timers and network callbacks that hold only
// the app handle reach the same records.
RecoveryState& recovery_state(const platform::App& app) {
  if (auto* state = app.try_state<RecoveryState>()) return *state;
  app.manage(std::make_shared<RecoveryState>());
  return app.state<RecoveryState>();
}

const char* describe(platform::ProcessEnd end) {
  switch (end) {
    case platform::ProcessEnd::memory_limit:
      return "it ran out of memory";
    case platform::ProcessEnd::by_request:
      return "it was stopped";
    case platform::ProcessEnd::crashed:
      break;
  }
  return "it crashed";
}

// The page with each placeholder replaced; what is put in is not searched again.
std::string fill(std::string_view page,
                 std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string html(page);
  for (const auto& [placeholder, value] : values) base::replace_all(html, placeholder, value);
  return html;
}

// Does nothing unless the window is waiting offline. Raising the generation first disarms the
// pending timer, so an early retry is not followed by a second reload. offline_shown stays set
// until a page commits; if this load fails too, on_load_failed schedules the next try.
void retry(const platform::App& app, const std::string& label) {
  auto& state = recovery_state(app);
  auto found = state.windows.find(label);
  if (found == state.windows.end() || !found->second.offline_shown) return;
  ++found->second.generation;
  if (auto window = app.window(label)) window->reload();
}

// The network monitor is only started once a page could not be reached.
void watch_network(const platform::App& app, RecoveryState& state) {
  if (state.watching_network) return;
  // Set once and not cleared, so later failures in whichever window do not register a second
  // callback.
  state.watching_network = true;
  platform::watch_network([app](bool available) {
    if (!available) return;
    for (const auto& [label, window] : recovery_state(app).windows)
      if (window.offline_shown) retry(app, label);
  });
}

void on_process_ended(const platform::Window& window,
                      const platform::window_events::WebProcessEnded& event) {
  auto& state = recovery_state(window.app());
  auto& recovery = state.windows[window.label()];
  const auto response = recovery.crashes.record(Clock::now());
  if (response == CrashResponse::reload) {
    std::fprintf(stderr,
                 "[webview] %s: the page's web process ended (%s); loading the page again\n",
                 window.label().c_str(), describe(event.end));
    window.reload();
    return;
  }
  std::fprintf(stderr,
               "[webview] %s: the page's web process ended again within a minute (%s); "
               "showing the reload page\n",
               window.label().c_str(), describe(event.end));
  ++recovery.generation;  // a pending offline retry would replace the page
  auto url = window.url();
  const std::string address = url ? *url : std::string();
  window.show_page(reload_page(address), address);
}

void on_load_failed(const platform::Window& window, platform::window_events::LoadFailed& event) {
  if (event.failure != platform::LoadFailure::unreachable) return;
  auto url = base::Url::parse(event.url);
  const platform::App app = window.app();
  // Other sites' pages are left alone, with event.handled untouched: the offline page and its
  // retries are for the application's own hosts.
  if (!url || !is_app_url(app, *url)) return;
  auto& state = recovery_state(app);
  auto& recovery = state.windows[window.label()];
  // The old count is used: the first failure waits 2 s, the second in a row 3 s.
  const auto delay = offline_retry_delay(recovery.attempts++);
  recovery.offline_shown = true;
  const unsigned generation = ++recovery.generation;
  std::fprintf(stderr,
               "[webview] %s: %s cannot be reached; showing the offline page, next try in %lld s\n",
               window.label().c_str(), base::printable(event.url).c_str(),
               static_cast<long long>(delay.count()));
  window.show_page(offline_page(delay), event.url);
  event.handled = true;
  watch_network(app, state);
  // The timer keeps the label, not a reference, and looks the record up again when it fires. A
  // newer failure, an early retry, a commit or the reload page has by then changed the generation,
  // and the timer lets go.
  platform::main_thread::post_after(delay, [app, label = window.label(), generation] {
    auto& windows = recovery_state(app).windows;
    auto found = windows.find(label);
    if (found != windows.end() && found->second.generation == generation) retry(app, label);
  });
}

void on_page_committed(const platform::Window& window,
                       const platform::window_events::PageCommitted& event) {
  // The offline page is no sign that the application answers; taking its commit for one would
  // clear offline_shown and end the retries.
  if (event.shell_page || event.error_page) return;
  const platform::App app = window.app();
  auto& windows = recovery_state(app).windows;
  auto found = windows.find(window.label());
  if (found == windows.end() || !found->second.offline_shown) return;
  // Cleared before the loop below, which would otherwise reload the page that has just arrived.
  found->second.offline_shown = false;
  found->second.attempts = 0;
  ++found->second.generation;
  // The application answers again: the other windows need not wait for their next try.
  for (const auto& [label, other] : windows)
    if (other.offline_shown) retry(app, label);
}

}  // namespace

// Every death restarts the window, even one answered with the reload page. Deaths at 0, 50 and 100
// s give reload, offer_reload, offer_reload; one exactly 60 s after the last counts as new.
CrashResponse CrashHistory::record(Clock::time_point now) {
  const bool repeated = last_ && now - *last_ < repeat_window;
  last_ = now;
  return repeated ? CrashResponse::offer_reload : CrashResponse::reload;
}

// Attempts past the table keep its last step: attempt 3 waits 10 s, attempts 5 and 9 both 30 s.
std::chrono::seconds offline_retry_delay(unsigned attempt) {
  static constexpr std::array<int, 6> steps{2, 3, 5, 10, 20, 30};
  return std::chrono::seconds(steps[std::min<std::size_t>(attempt, steps.size() - 1)]);
}

std::string offline_page(std::chrono::seconds retry_in) {
  return fill(pages::offline, {{"@STYLE@", std::string(pages::style)},
                               {"@SECONDS@", std::to_string(retry_in.count())}});
}

std::string reload_page(const std::string& url) {
  // A script string that cannot end the script element it sits in.
  std::string literal =
      nlohmann::json(url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (auto at = literal.find('<'); at != std::string::npos; at = literal.find('<', at))
    literal.replace(at, 1, "\\u003c");
  // The URL goes in last, so an address containing @STYLE@ does not get the style sheet put into
  // it.
  return fill(pages::reload, {{"@STYLE@", std::string(pages::style)}, {"@URL@", literal}});
}

void handle_recovery(const platform::Window& window, platform::WindowEvent& event) {
  namespace events = platform::window_events;
  if (const auto* ended = std::get_if<events::WebProcessEnded>(&event)) {
    // A process stopped on request is neither recorded as a death nor reloaded.
    if (ended->end != platform::ProcessEnd::by_request) on_process_ended(window, *ended);
  } else if (auto* failed = std::get_if<events::LoadFailed>(&event)) {
    on_load_failed(window, *failed);
  } else if (const auto* committed = std::get_if<events::PageCommitted>(&event)) {
    on_page_committed(window, *committed);
  }
}

}  // namespace tevani::window
