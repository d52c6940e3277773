// The default window icon: 32 by 32 pixels of 8-bit RGBA (4096 bytes),
// compiled in so that no icon file has to be found at run time.
#pragma once

#include "platform/window_config.hpp"

namespace tevani::core {

platform::RgbaImage default_icon();

}  // namespace tevani::core
