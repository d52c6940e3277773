// Which URLs belong to the hosted application, which navigations stay in the
// shell's web views, which go to the desktop and which are refused. Pure
// decisions over parsed URLs; host comparisons use the URL's normalised host
// text only (port, path and credentials play no part).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "core/config.hpp"
#include "platform/app.hpp"

namespace tevani::window {

// Where a page's request leads.
enum class Route {
  view,     // loads in the web view (a new window's: in the main window)
  desktop,  // cancelled, and the URL handed to the desktop's default handler
  refused,  // cancelled; nothing is started
};

// A page's request judged from the URL text the engine gave.
struct Judgement {
  std::optional<base::Url> url;  // none when the text does not parse: then refused
  Route route = Route::refused;
};

struct ContentPolicy {
  std::vector<std::string> app_hosts;  // exact matches only, no subdomains
  std::string payment_domain;          // the domain and its subdomains at any depth

  bool is_app_url(const base::Url& url) const;
  // A navigation of the page or of one of its frames.
  Route navigation_route(const base::Url& url) const;
  // A request for a new window (window.open, target=_blank, a form aimed at one).
  Route new_window_route(const base::Url& url) const;
  // The same for the engine's text; what does not parse is refused (fails closed).
  Judgement judge_navigation(std::string_view text) const;
  Judgement judge_new_window(std::string_view text) const;

  // The policy of a configuration: the hosts of its production URLs and its payment domain.
  static ContentPolicy of(const core::AppConfig& config);
};

// The answers of the running shell's configuration.
bool is_app_url(const platform::App& app, const base::Url& url);
Judgement judge_navigation(const platform::App& app, std::string_view text);
Judgement judge_new_window(const platform::App& app, std::string_view text);

}  // namespace tevani::window
