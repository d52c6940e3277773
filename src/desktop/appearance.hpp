// The windows follow the desktop's light or dark preference, live.
#pragma once

#include <optional>

#include "platform/app.hpp"
#include "platform/desktop_settings.hpp"

namespace tevani::desktop {

// The dark preference to ask of the theme; none leaves the theme's own.
std::optional<bool> dark_preference(platform::ColorScheme scheme);

// Starts following the desktop's colour scheme. Main thread.
void follow_color_scheme(const platform::App& app);

}  // namespace tevani::desktop
