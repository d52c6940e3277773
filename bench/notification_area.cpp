// A stand-in notification area for the benchmarks' private session bus: owns
// org.kde.StatusNotifierWatcher, as a desktop's panel does, so that the shell
// keeps running with its main window hidden. Serves until SIGTERM or SIGINT.
//   tevani-bench-notification-area
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "support/bus_service.hpp"

int main() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) {
    std::fprintf(stderr, "notification area: no DBUS_SESSION_BUS_ADDRESS\n");
    return 1;
  }
  // Blocked before the service's thread starts, so that only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    auto area = tevani::e2e::BusService::notification_area(address);
    std::printf("serving\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "notification area: %s\n", error.what());
    return 1;
  }
  return 0;
}
