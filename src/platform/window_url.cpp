#include "platform/window.hpp"

namespace tevani::platform {

base::Result<base::Url> resolve_window_url(const WindowUrl& url, const base::Url& base) {
  using Kind = WindowUrl::Kind;
  // The entry page is the base itself, not the base plus "index.html".
  if (url.kind == Kind::app_path && url.value == "index.html") return base;
  auto resolved =
      url.kind == Kind::app_path ? base::Url::parse(url.value, &base) : base::Url::parse(url.value);
  if (!resolved) return base::fail("invalid window URL: " + url.value);
  return *resolved;
}

}  // namespace tevani::platform
