/*
 * Connects the web view's callbacks to the content policy and the hand-off limit. Navigations and
 * new-window requests are judged first, and what belongs outside goes through open_in_browser,
 * which checks the scheme, then the window's limit, and only then opens the URL. Downloads are
 * followed from request to end by their URL. The limits and the download destinations are shared
 * by all windows, each map behind its own lock.
 */
#include "window/web_content.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "base/poison_lock.hpp"
#include "base/text.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "window/content_policy.hpp"
#include "window/handoff_limit.hpp"
#include "window/main_window.hpp"

namespace tevani::window {

namespace {

// What the content handlers of every window share, made on first use.
struct ContentState {
  // A download's URL, as serialised, to the destination chosen for it.
  base::PoisonLock<std::map<std::string, std::filesystem::path>> download_destinations;
  // Each window's hand-offs to the desktop, by window label.
  base::PoisonLock<std::map<std::string, HandoffLimit, std::less<>>> handoff_limits;
};

// The state is looked up again after manage, because another caller may have stored one in between
// and that one is kept.
ContentState& content_state(const platform::App& app) {
  if (auto* state = app.try_state<ContentState>()) return *state;
  app.manage(std::make_shared<ContentState>());  // the first one made stays
  return app.state<ContentState>();
}

// `what` says what was refused, `why` why; the URL is the page's text.
void report_refusal(const std::string& label, const char* what, const std::string& url,
                    const char* why) {
  std::fprintf(stderr, "[links] %s: refused %s%s: %s\n", label.c_str(), what,
               base::printable(url).c_str(), why);
}

constexpr const char* only_web_mail_phone =
    "only web, mail and telephone links are handed to the desktop";

// The figures come from the limiter's constants, so the text reads "less than 2 s ago" or "20
// links ... in the last 10 s" and follows them when they change.
void report_drop(const std::string& label, const std::string& url, HandoffLimit::Outcome why) {
  const std::string reason =
      why == HandoffLimit::Outcome::repeated
          ? "it was handed off less than " + std::to_string(HandoffLimit::repeat_interval.count()) +
                " s ago"
          : std::to_string(HandoffLimit::unprompted_limit) +
                " links were handed off without a click or key in the last " +
                std::to_string(HandoffLimit::unprompted_span.count()) + " s";
  std::fprintf(stderr,
               "[links] %s: not handing %s to the desktop: %s; further drops are not reported "
               "until a link is handed off again\n",
               label.c_str(), base::printable(url).c_str(), reason.c_str());
}

}  // namespace

platform::WindowBuilder& with_shell_behaviour(platform::WindowBuilder& builder,
                                              const platform::App& app) {
  // The label is copied here, so the builder's configuration must already carry it; each handler
  // keeps its own copy for the reports and the limit.
  builder.on_navigation([app, label = builder.config().label](const auto& request) {
    return decide_navigation(app, label, request);
  });
  builder.on_new_window([app, label = builder.config().label](const auto& request) {
    open_new_window_request(app, label, request);
  });
  builder.on_download([app](const platform::DownloadEvent& event) {
    handle_download(app, event);
    return true;
  });
  return builder;
}

void open_in_browser(const platform::App& app, const HandoffSource& source, const base::Url& url) {
  const std::string& href = url.href();
  if (!platform::desktop_opens(url)) {
    report_refusal(source.label, "to hand off ", href, only_web_mail_phone);
    return;
  }
  {
    // The enclosing block releases the lock before open_url, so starting a program does not hold
    // up other windows' hand-offs.
    auto limits = content_state(app).handoff_limits.lock();
    if (!limits) {  // a record left half-updated by a failure lets nothing through
      std::fprintf(stderr,
                   "[links] %s: not handing %s to the desktop: its hand-off record failed\n",
                   source.label.c_str(), base::printable(href).c_str());
      return;
    }
    // A window gets an empty limiter at its first hand-off. The key is the serialised URL, so
    // different spellings that parse to the same address count as repeats.
    const auto verdict =
        (**limits)[source.label].admit(href, source.gesture, HandoffLimit::Clock::now());
    if (verdict.outcome != HandoffLimit::Outcome::hand_off) {
      if (verdict.first_drop) report_drop(source.label, href, verdict.outcome);
      return;
    }
  }
  // The limiter has already counted this hand-off, so after a failed opening the same URL is still
  // dropped for 2 s.
  if (auto opened = platform::open_url(href); !opened)
    std::fprintf(stderr, "[links] could not open %s: %s\n", base::printable(href).c_str(),
                 base::printable(opened.error().message).c_str());
}

bool decide_navigation(const platform::App& app, const std::string& label,
                       const platform::NavigationRequest& request) {
  const auto judged = judge_navigation(app, request.url);
  switch (judged.route) {
    case Route::view:
      return true;
    case Route::desktop:
      // The URL is present here, since text that does not parse keeps the default route, refused.
      // The navigation is cancelled even when the limit drops the hand-off.
      open_in_browser(app, {label, request.gesture}, *judged.url);
      return false;
    case Route::refused:
      if (judged.url)
        report_refusal(label, "", judged.url->href(),
                       "neither shown in the window nor handed to the desktop");
      else
        report_refusal(label, "", request.url, "not a URL the shell can read");
      return false;
  }
  return false;
}

void open_new_window_request(const platform::App& app, const std::string& label,
                             const platform::NavigationRequest& request) {
  const auto judged = judge_new_window(app, request.url);
  if (!judged.url) return;  // nothing anybody could open
  switch (judged.route) {
    case Route::view:
      // The lambda owns copies of the app handle and the address, so it does not depend on judged
      // or the request still existing when it runs. The main window is shown before it navigates,
      // and nothing happens if there is none.
      platform::main_thread::invoke([app, href = judged.url->href()] {
        show_main(app);
        if (auto main = app.window(main_label)) main->navigate(href);
      });
      return;
    case Route::desktop:
      open_in_browser(app, {label, request.gesture}, *judged.url);
      return;
    case Route::refused:
      report_refusal(label, "a new window for ", judged.url->href(), only_web_mail_phone);
      return;
  }
}

// A failed lock only costs the reveal: the event is ignored.
void handle_download(const platform::App& app, const platform::DownloadEvent& event) {
  auto destinations = content_state(app).download_destinations.lock();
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
    // Forgotten on failure as well as success, so finished downloads do not pile up in the map.
    entries.erase(found);
  }
  // The path reported with the event wins; the one remembered from the request stands in when the
  // event has none.
  const auto path = event.path ? event.path : remembered;
  // The reveal happens under the lock, so entries stay consistent with what is shown.
  if (event.success && path && !path->empty()) (void)platform::reveal_file(*path);
}

}  // namespace tevani::window
