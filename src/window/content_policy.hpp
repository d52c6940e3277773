// Which URLs belong to the hosted application and which navigations stay in
// the shell's web views. Pure decisions over parsed URLs; host comparisons use
// the URL's normalised host text only (port, path and credentials play no part).
#pragma once

#include <string>
#include <vector>

#include "platform/url.hpp"

namespace tevani::window {

struct ContentPolicy {
  std::vector<std::string> app_hosts;  // exact matches only, no subdomains
  std::string payment_domain;          // the domain and its subdomains at any depth

  bool is_app_url(const platform::Url& url) const;
  bool stays_in_webview(const platform::Url& url) const;

  // The policy of this build: the hosts of the production URLs and the payment domain.
  static const ContentPolicy& built_in();
};

bool is_app_url(const platform::Url& url);
bool stays_in_webview(const platform::Url& url);

}  // namespace tevani::window
