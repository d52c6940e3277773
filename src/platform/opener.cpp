/*
 * Matches a URL's scheme against a fixed list of four; a scheme not listed there is refused.
 */
#include "platform/opener.hpp"

#include <array>
#include <string_view>

namespace tevani::platform {

bool desktop_opens(const base::Url& url) {
  static constexpr std::array<std::string_view, 4> handed{"http", "https", "mailto", "tel"};
  for (auto scheme : handed)
    if (url.scheme() == scheme) return true;
  return false;
}

}  // namespace tevani::platform
