// Pieces shared by the benchmarks' X probes (capture_probe, handover_probe):
// the monotonic clock they stamp with, window titles, the walk over client
// windows, the event wait, and nearest-rank percentiles.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tevani::bench {

inline double now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The window's _NET_WM_NAME, or its WM_NAME when it has none.
inline std::string window_title(Display* display, Window window, Atom net_name, Atom utf8) {
  std::string result;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 256, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    result.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!result.empty()) return result;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    result = name;
    XFree(name);
  }
  return result;
}

// Visits the root's children and grandchildren: clients sit under root before
// the window manager frames them and one level down after.
template <typename Visit>
void for_each_top_and_child(Display* display, Window root, Visit visit) {
  Window root_return = 0, parent = 0;
  Window* top = nullptr;
  unsigned top_count = 0;
  if (XQueryTree(display, root, &root_return, &parent, &top, &top_count) == 0) return;
  for (unsigned i = 0; i < top_count; ++i) {
    visit(top[i]);
    Window* children = nullptr;
    unsigned child_count = 0;
    if (XQueryTree(display, top[i], &root_return, &parent, &children, &child_count) != 0) {
      for (unsigned j = 0; j < child_count; ++j) visit(children[j]);
      if (children != nullptr) XFree(children);
    }
  }
  if (top != nullptr) XFree(top);
}

enum class Verdict { more, accept, give_up };

// Reads events until `judge` accepts one (returns its arrival time), gives up,
// or the deadline passes.
template <typename Judge>
std::optional<double> wait_for_event(Display* display, double timeout_ms, Judge judge) {
  const double deadline = now_ms() + timeout_ms;
  const int fd = XConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      const double arrived = now_ms();
      switch (judge(event)) {
        case Verdict::accept:
          return arrived;
        case Verdict::give_up:
          return std::nullopt;
        case Verdict::more:
          break;
      }
    }
    const double left = deadline - now_ms();
    if (left <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    poll(&wait, 1, static_cast<int>(std::ceil(left)));
  }
}

// Nearest rank: the smallest value with at least `fraction` of the samples at or below it.
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

}  // namespace tevani::bench
