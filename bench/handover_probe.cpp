// Helper of bench/handover: times a second start of a program that hands over
// to the running one, from outside both, through the X server alone.
//   tevani-bench-handover-probe --title TITLE --rounds N [--samples FILE] -- PROGRAM [ARGS...]
// Each round forks; the child leaves the probe's process group, stamps
// CLOCK_MONOTONIC, sends the stamp through a pipe and execs PROGRAM. The round's
// time runs from that stamp to the arrival of MapNotify of a client window
// titled TITLE (timed from the map should the title come later). The probe
// then reaps the child (it hands over and ends) and asks the window to close
// (WM_DELETE_WINDOW), waiting for its UnmapNotify, so that the next round
// starts from a hidden window again.
// Prints "samples N p50 p95 max" (ms) on stdout; exits 1 when a round was lost.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "x_probe.hpp"

namespace {

using tevani::bench::now_ms;
using tevani::bench::percentile;

constexpr double map_timeout_ms = 15000;
constexpr double unmap_timeout_ms = 5000;
constexpr int exit_timeout_ms = 10000;

// Windows come and go between an event and a request about them.
int on_x_error(Display*, XErrorEvent*) { return 0; }

struct X {
  Display* display = nullptr;
  Window root = 0;
  Atom net_name = 0, utf8 = 0, protocols = 0, delete_window = 0;

  std::string name_of(Window window) const {
    return tevani::bench::window_title(display, window, net_name, utf8);
  }

  // Every window that may be a client reports its map, unmap and title to us.
  void watch_existing() const {
    tevani::bench::for_each_top_and_child(display, root, [this](Window window) {
      XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
    });
  }

  // Reads events until `done` accepts one (returns its arrival time) or the
  // deadline passes; every new top level is watched as it is created.
  template <typename Done>
  std::optional<double> wait_for(double timeout_ms, Done done) {
    using tevani::bench::Verdict;
    return tevani::bench::wait_for_event(display, timeout_ms, [&](const XEvent& event) {
      if (event.type == CreateNotify)
        XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
      return done(event) ? Verdict::accept : Verdict::more;
    });
  }

  void close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
};

// Forks PROGRAM in a process group of its own; the stamp is taken in the
// child just before exec. Returns the child's pid and the stamp.
std::optional<std::pair<pid_t, double>> start(char** command) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    setpgid(0, 0);
    close(channel[0]);
    // Its output joins the probe's log, away from the summary on stdout.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const double stamp = now_ms();
    if (write(channel[1], &stamp, sizeof stamp) != static_cast<ssize_t>(sizeof stamp)) _exit(126);
    execvp(command[0], command);
    _exit(127);
  }
  close(channel[1]);
  double stamp = 0;
  const ssize_t got = read(channel[0], &stamp, sizeof stamp);
  close(channel[0]);
  if (got != static_cast<ssize_t>(sizeof stamp)) return std::nullopt;
  return std::pair{child, stamp};
}

// Waits for the handing-over process to end; ends its group if it lingers.
bool reap(pid_t child) {
  for (int waited = 0; waited < exit_timeout_ms; waited += 10) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-child, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s --title TITLE --rounds N [--samples FILE] -- PROGRAM [ARGS...]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  int rounds = 0;
  const char* samples_path = nullptr;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--") break;
    if (at + 1 >= argc) return usage(argv[0]);
    if (option == "--title") {
      title = argv[++at];
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[++at]);
    } else if (option == "--samples") {
      samples_path = argv[++at];
    } else {
      return usage(argv[0]);
    }
  }
  if (title.empty() || rounds <= 0 || at + 1 >= argc) return usage(argv[0]);
  char** command = argv + at + 1;

  X x;
  x.display = XOpenDisplay(nullptr);
  if (x.display == nullptr) {
    std::fprintf(stderr, "handover probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);
  x.root = DefaultRootWindow(x.display);
  x.net_name = XInternAtom(x.display, "_NET_WM_NAME", False);
  x.utf8 = XInternAtom(x.display, "UTF8_STRING", False);
  x.protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
  x.delete_window = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
  XSelectInput(x.display, x.root, SubstructureNotifyMask);
  x.watch_existing();
  XSync(x.display, False);

  FILE* samples = samples_path != nullptr ? std::fopen(samples_path, "a") : nullptr;
  std::vector<double> times;
  int lost = 0;
  for (int round = 1; round <= rounds; ++round) {
    while (XPending(x.display) > 0) {
      XEvent event;
      XNextEvent(x.display, &event);
      if (event.type == CreateNotify)
        XSelectInput(x.display, event.xcreatewindow.window,
                     StructureNotifyMask | PropertyChangeMask);
    }
    const auto started = start(command);
    if (!started) {
      std::fprintf(stderr, "handover probe: cannot start %s\n", command[0]);
      return 1;
    }
    const auto [child, stamp] = *started;
    // A new window may be mapped before it takes its title (a browser names
    // it after the page's), so a map is kept until the title comes.
    Window shown = 0;
    std::map<Window, double> mapped_at;
    std::set<Window> created;
    bool late = false;
    const auto titled = x.wait_for(map_timeout_ms, [&](const XEvent& event) {
      Window window = 0;
      if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
        window = event.xmap.window;
        mapped_at[window] = now_ms();
      } else if (event.type == UnmapNotify) {
        mapped_at.erase(event.xunmap.window);
      } else if (event.type == PropertyNotify &&
                 (event.xproperty.atom == x.net_name || event.xproperty.atom == XA_WM_NAME)) {
        window = event.xproperty.window;
      }
      if (event.type == CreateNotify) created.insert(event.xcreatewindow.window);
      if (window == 0 || x.name_of(window) != title) return false;
      if (!mapped_at.contains(window)) {
        // Mapped before our selection on it took: its naming time is an upper bound.
        XWindowAttributes attributes{};
        if (!created.contains(window) ||
            XGetWindowAttributes(x.display, window, &attributes) == 0 ||
            attributes.map_state != IsViewable)
          return false;
        mapped_at[window] = now_ms();
        late = true;
      }
      shown = window;
      return true;
    });
    const bool ended = reap(child);
    if (!titled) {
      ++lost;
      std::fprintf(stderr, "  round %d: no window titled \"%s\" mapped within %.0f ms\n", round,
                   title.c_str(), map_timeout_ms);
      continue;
    }
    const double ms = mapped_at[shown] - stamp;
    times.push_back(ms);
    if (samples != nullptr) std::fprintf(samples, "%d\t%.2f\n", round, ms);
    std::fprintf(stderr, "  round %d: %s%.1f ms%s\n", round, late ? "<= " : "", ms,
                 ended ? "" : " (the second start did not end by itself)");
    x.close(shown);
    const auto unmapped = x.wait_for(unmap_timeout_ms, [&](const XEvent& event) {
      return event.type == UnmapNotify && event.xunmap.window == shown;
    });
    if (!unmapped) {
      std::fprintf(stderr, "handover probe: the window did not close in round %d\n", round);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (samples != nullptr) std::fclose(samples);
  XCloseDisplay(x.display);
  const double max = times.empty() ? NAN : *std::max_element(times.begin(), times.end());
  std::printf("samples %zu %.2f %.2f %.2f\n", times.size(), percentile(times, 0.5),
              percentile(times, 0.95), max);
  return lost ? 1 : 0;
}
