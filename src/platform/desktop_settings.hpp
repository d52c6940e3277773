// The desktop's appearance preferences, read from the settings portal.
#pragma once

#include <functional>

namespace tevani::platform {

enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// Calls `changed` on the main thread with the desktop's colour-scheme
// preference once it is known and whenever it changes. Nothing is called
// where no settings portal answers. Main thread; lasts as long as the process.
void watch_color_scheme(std::function<void(ColorScheme)> changed);

}  // namespace tevani::platform
