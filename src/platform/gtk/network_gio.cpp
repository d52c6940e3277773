// GIO adapter of the network watch, over the desktop's network monitor.
#include <gio/gio.h>

#include "platform/network.hpp"

namespace tevani::platform {

// Connects a heap copy of the callback to the monitor's network-changed signal; GLib owns that
// copy and deletes it with the connection. Nothing is reported at the call itself, only later
// changes.
void watch_network(std::function<void(bool available)> changed) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  g_signal_connect_data(
      monitor, "network-changed",
      G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) noexcept {
        (*static_cast<std::function<void(bool)>*>(data))(available != FALSE);
      }),
      new std::function<void(bool)>(std::move(changed)),
      [](gpointer data, GClosure*) noexcept {
        delete static_cast<std::function<void(bool)>*>(data);
      },
      G_CONNECT_DEFAULT);
}

}  // namespace tevani::platform
