// Hears of changes in the machine's network connectivity.
#pragma once

#include <functional>

namespace tevani::platform {

// Calls `changed` on the main thread whenever the network changes, with
// whether it can now reach beyond the machine. Main thread; the watch lasts
// as long as the process.
void watch_network(std::function<void(bool available)> changed);

}  // namespace tevani::platform
