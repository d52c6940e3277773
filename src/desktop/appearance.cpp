/*
 * Turns each reported colour scheme into an optional dark flag and passes it to the app, of which
 * the watching callback keeps its own copy.
 */
#include "desktop/appearance.hpp"

namespace tevani::desktop {

std::optional<bool> dark_preference(platform::ColorScheme scheme) {
  switch (scheme) {
    case platform::ColorScheme::prefer_dark:
      return true;
    case platform::ColorScheme::prefer_light:
      return false;
    case platform::ColorScheme::no_preference:
      break;
  }
  return std::nullopt;
}

void follow_color_scheme(const platform::App& app) {
  platform::watch_color_scheme(
      [app](platform::ColorScheme scheme) { app.set_dark_preference(dark_preference(scheme)); });
}

}  // namespace tevani::desktop
