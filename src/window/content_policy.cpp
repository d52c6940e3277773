#include "window/content_policy.hpp"

#include <algorithm>

#include "tevani/build_settings.hpp"

namespace tevani::window {
namespace {

bool is_web(const platform::Url& url) { return url.scheme() == "https" || url.scheme() == "http"; }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool ContentPolicy::is_app_url(const platform::Url& url) const {
  if (!is_web(url) || !url.host()) return false;
  return std::ranges::find(app_hosts, *url.host()) != app_hosts.end();
}

bool ContentPolicy::stays_in_webview(const platform::Url& url) const {
  if (url.scheme() == "tel" || url.scheme() == "mailto") return false;
  if (!is_web(url)) return true;  // about, data, blob, file, the shell's own schemes...
  if (is_app_url(url)) return true;
  if (!url.host()) return false;
  const std::string& host = *url.host();
  return host == payment_domain || ends_with(host, "." + payment_domain);
}

const ContentPolicy& ContentPolicy::built_in() {
  static const ContentPolicy policy = [] {
    ContentPolicy built;
    for (const char* root : {build::app_url, build::second_app_url})
      if (auto url = platform::Url::parse(root); url && url->host())
        built.app_hosts.push_back(*url->host());
    built.payment_domain = build::payment_domain;
    return built;
  }();
  return policy;
}

bool is_app_url(const platform::Url& url) { return ContentPolicy::built_in().is_app_url(url); }
bool stays_in_webview(const platform::Url& url) {
  return ContentPolicy::built_in().stays_in_webview(url);
}

}  // namespace tevani::window
