#include "window/content_policy.hpp"

#include <algorithm>
#include <utility>

#include "platform/opener.hpp"

namespace tevani::window {
namespace {

bool is_web(const base::Url& url) { return url.scheme() == "https" || url.scheme() == "http"; }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Content a page holds or generated itself (downloads of generated files come
// this way), and the empty documents frames start from; the shell's own pages
// are shown as alternate content of the page's address or of about:blank.
bool is_page_content(const base::Url& url) {
  if (url.scheme() == "data" || url.scheme() == "blob") return true;
  // As documents match them: the query and fragment play no part.
  if (url.scheme() != "about") return false;
  const std::string path = url.pathname();
  return path == "blank" || path == "srcdoc";
}

}  // namespace

bool ContentPolicy::is_app_url(const base::Url& url) const {
  if (!is_web(url) || !url.host()) return false;
  return std::ranges::find(app_hosts, *url.host()) != app_hosts.end();
}

Route ContentPolicy::navigation_route(const base::Url& url) const {
  if (is_page_content(url)) return Route::view;
  // file, javascript, other about pages and every scheme a program may claim
  // (smb, ssh, editors, games...) neither load nor leave.
  if (!platform::desktop_opens(url)) return Route::refused;
  if (!is_web(url)) return Route::desktop;  // mail and telephone
  if (is_app_url(url)) return Route::view;
  if (!url.host()) return Route::desktop;
  const std::string& host = *url.host();
  const bool payment = host == payment_domain || ends_with(host, "." + payment_domain);
  return payment ? Route::view : Route::desktop;
}

Route ContentPolicy::new_window_route(const base::Url& url) const {
  if (is_app_url(url)) return Route::view;
  return platform::desktop_opens(url) ? Route::desktop : Route::refused;
}

Judgement ContentPolicy::judge_navigation(std::string_view text) const {
  auto url = base::Url::parse(text);
  if (!url) return {};
  const Route route = navigation_route(*url);
  return {std::move(url), route};
}

Judgement ContentPolicy::judge_new_window(std::string_view text) const {
  auto url = base::Url::parse(text);
  if (!url) return {};
  const Route route = new_window_route(*url);
  return {std::move(url), route};
}

ContentPolicy ContentPolicy::of(const core::AppConfig& config) {
  ContentPolicy policy;
  for (const base::Url* root : {&config.production_url, &config.second_production_url})
    if (root->host()) policy.app_hosts.push_back(*root->host());
  policy.payment_domain = config.payment_domain;
  return policy;
}

namespace {

ContentPolicy configured(const platform::App& app) {
  return ContentPolicy::of(app.state<const core::AppConfig>());
}

}  // namespace

bool is_app_url(const platform::App& app, const base::Url& url) {
  return configured(app).is_app_url(url);
}

Judgement judge_navigation(const platform::App& app, std::string_view text) {
  return configured(app).judge_navigation(text);
}

Judgement judge_new_window(const platform::App& app, std::string_view text) {
  return configured(app).judge_new_window(text);
}

}  // namespace tevani::window
