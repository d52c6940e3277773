// Work held back at start-up: pages of hidden windows wait for the first
// page shown to the user, so that they do not compete with it for the web
// process, and what only typing needs waits for the first key.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace tevani::platform::detail {

struct AppCore;

// Work held back until something happens for the first time.
struct FirstTime {
  bool happened = false;
  std::vector<std::function<void()>> waiting;

  // The held-back work: all of it on the first call, none on later ones.
  std::vector<std::function<void()>> happen() {
    if (happened) return {};
    happened = true;
    return std::exchange(waiting, {});
  }
};

// Main thread only.
struct StartupGate {
  FirstTime first_page;
  FirstTime first_key;
};

// Queues work until the first page has loaded, or a few seconds have passed.
void wait_for_first_page(AppCore& core, std::function<void()> work);
// A page has finished loading: what waited for the first one runs now.
void first_page_loaded(AppCore& core);
// A key went to a window: what waited for the first one is posted behind it.
void first_key_pressed(AppCore& core);

}  // namespace tevani::platform::detail
