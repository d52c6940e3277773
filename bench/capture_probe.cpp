// Helper of bench/capture: times the quick capture window's global shortcut
// from outside the program, through the X server alone.
//   tevani-bench-capture-probe [--cycles N] [--samples FILE]
// Each cycle stamps CLOCK_MONOTONIC, sends Control+Shift+Space with XTest and
// waits for MapNotify of the "Quick capture" client window (summon); once the
// window manager reports it active, stamps again, sends the shortcut again and
// waits for UnmapNotify (hide). Prints the medians and p95 beside the targets.
// If the window has no X window before the first press, that press creates it
// and is timed and printed apart from the cycles.
// Exits 1 only when the measurement itself could not run or a press was lost.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x_probe.hpp"

namespace {

using tevani::bench::now_ms;
using tevani::bench::percentile;

// Compared for exact equality with a window's whole title, both in find_capture and while waiting
// for the first press to create the window.
constexpr const char* capture_title = "Quick capture";
// A summon or hide wait that runs out counts as a lost press and makes the run exit 1. A focus
// wait that runs out is only counted and reported.
constexpr double summon_timeout_ms = 2000;
constexpr double focus_timeout_ms = 2000;
constexpr double hide_timeout_ms = 2000;

// Short-lived windows can vanish between their CreateNotify and a request
// about them; those errors are expected, any other is reported.
int on_x_error(Display* display, XErrorEvent* error) {
  // Xlib's default handler would end the process on any error. Returning here lets the failed
  // request report failure to its caller, so viewable, for example, simply answers false for a
  // window that has gone.
  if (error->error_code == BadWindow) return 0;
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "capture probe: X error: %s (request %d)\n", text, error->request_code);
  return 0;
}

// State shared by all waits on one X connection. `capture` stays 0 until the window is found or
// created, and wait_map, wait_unmap and wait_active compare events with it, so it must be set
// before they are called. `destroyed` is set by wait_for or drain and never cleared.
struct Probe {
  Display* display = nullptr;
  Window root = 0;
  Window capture = 0;
  Atom active_atom = 0;
  Atom net_name_atom = 0;
  Atom utf8_atom = 0;
  KeyCode control = 0, shift = 0, space = 0;
  bool destroyed = false;

  std::string name_of(Window window) const {
    return tevani::bench::window_title(display, window, net_name_atom, utf8_atom);
  }

  template <typename Visit>
  void for_each_candidate(Visit visit) const {
    tevani::bench::for_each_top_and_child(display, root, visit);
  }

  // The visitor cannot stop the walk, so it keeps the first match and ignores later ones. Returns
  // 0 when no candidate has the title.
  Window find_capture() const {
    Window found = 0;
    for_each_candidate([&](Window window) {
      if (found == 0 && name_of(window) == capture_title) found = window;
    });
    return found;
  }

  // Tells whether some titled window is on screen. IsViewable requires all its ancestors to be
  // mapped too, and windows without a title do not count.
  bool other_client_viewable() const {
    bool found = false;
    for_each_candidate([&](Window window) {
      if (found || window == capture) return;
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) == 0) return;
      if (attributes.map_state == IsViewable && !name_of(window).empty()) found = true;
    });
    return found;
  }

  // Looser than IsViewable: a window that is mapped inside a still unmapped frame is IsUnviewable
  // and also counts here. A failed request, as for a destroyed window, gives false.
  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state != IsUnmapped;
  }

  // Reads the window manager's _NET_ACTIVE_WINDOW from the root. Returns 0 if the property is
  // missing or has an unexpected shape, which never equals a found capture window.
  Window active_window() const {
    Window result = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, active_atom, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide, so the
      // data must be read as long and not as a 32-bit integer.
      if (count == 1 && format == 32)
        result = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return result;
  }

  // The modifiers go down before Space and come up after it, so Space arrives with both held.
  // CurrentTime is 0 and stands in the delay argument, so the server adds no delay. XFlush sends
  // the events without waiting for a reply, which keeps a round trip out of the timing.
  void press_shortcut() const {
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
  }

  // Reads events until `done` accepts one (returns its arrival time) or the
  // deadline passes.
  template <typename Done>
  std::optional<double> wait_for(double timeout_ms, Done done) {
    using tevani::bench::Verdict;
    // `done` sees each event before the destroyed check, so an accepted event wins. After the
    // capture window is destroyed, the next event not accepted ends the wait early, as no map or
    // unmap can follow.
    return tevani::bench::wait_for_event(display, timeout_ms, [&](const XEvent& event) {
      if (event.type == DestroyNotify && event.xdestroywindow.window == capture) destroyed = true;
      if (done(event)) return Verdict::accept;
      return destroyed ? Verdict::give_up : Verdict::more;
    });
  }

  std::optional<double> wait_map(double timeout_ms) {
    return wait_for(timeout_ms, [&](const XEvent& event) {
      return event.type == MapNotify && event.xmap.window == capture;
    });
  }

  std::optional<double> wait_unmap(double timeout_ms) {
    return wait_for(timeout_ms, [&](const XEvent& event) {
      return event.type == UnmapNotify && event.xunmap.window == capture;
    });
  }

  std::optional<double> wait_active(double timeout_ms) {
    // The property may have changed while an earlier wait was reading events, and then no further
    // PropertyNotify would come. In that case the time returned is that of this check, not of the
    // change itself.
    if (active_window() == capture) return now_ms();
    return wait_for(timeout_ms, [&](const XEvent& event) {
      // The event says only that the property changed, not to what, so the value is read again
      // each time.
      return event.type == PropertyNotify && event.xproperty.window == root &&
             event.xproperty.atom == active_atom && active_window() == capture;
    });
  }

  // Throws away queued events so that a late map or unmap from one press is not taken for the
  // answer to the next. A DestroyNotify among them is still recorded.
  void drain() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == capture) destroyed = true;
    }
  }
};

// Takes a copy because sorting would reorder the caller's samples. For 4, 1, 3, 2 the sorted
// middle pair is 2 and 3, giving 2.5; for 9, 1, 3 it gives 3. Empty input gives NAN.
double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The limits are strict, so a median of exactly 50 ms prints MISS. Without samples both targets
// print MISS. The verdicts are only printed and do not affect the exit status.
void row(const char* label, const std::vector<double>& values) {
  const double med = median(values);
  const double p95 = percentile(values, 0.95);
  const double max = values.empty() ? NAN : *std::max_element(values.begin(), values.end());
  std::printf("  %-8s %6zu %11.2f %9.2f %9.2f   median < 50 ms %s   p95 < 100 ms %s\n", label,
              values.size(), med, p95, max, !values.empty() && med < 50 ? "PASS" : "MISS",
              !values.empty() && p95 < 100 ? "PASS" : "MISS");
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = 50;
  const char* samples_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--cycles" && i + 1 < argc) {
      // atoi turns text that is not a number into 0, which ends in the usage message below.
      cycles = std::atoi(argv[++i]);
    } else if (option == "--samples" && i + 1 < argc) {
      samples_path = argv[++i];
    } else {
      cycles = 0;
      break;
    }
  }
  if (cycles <= 0) {
    std::fprintf(stderr, "usage: %s [--cycles N] [--samples FILE]\n", argv[0]);
    return 2;
  }

  Probe probe;
  probe.display = XOpenDisplay(nullptr);
  if (probe.display == nullptr) {
    std::fprintf(stderr, "capture probe: cannot open the display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(probe.display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "capture probe: the X server has no XTest\n");
    return 1;
  }
  XSetErrorHandler(on_x_error);
  probe.root = XDefaultRootWindow(probe.display);
  probe.active_atom = XInternAtom(probe.display, "_NET_ACTIVE_WINDOW", False);
  probe.net_name_atom = XInternAtom(probe.display, "_NET_WM_NAME", False);
  probe.utf8_atom = XInternAtom(probe.display, "UTF8_STRING", False);
  probe.control = XKeysymToKeycode(probe.display, XK_Control_L);
  probe.shift = XKeysymToKeycode(probe.display, XK_Shift_L);
  probe.space = XKeysymToKeycode(probe.display, XK_space);
  if (probe.control == 0 || probe.shift == 0 || probe.space == 0) {
    std::fprintf(stderr, "capture probe: no keycode for Control_L, Shift_L or space\n");
    return 1;
  }
  // wait_active depends on this selection for its PropertyNotify events. XSelectInput replaces
  // this client's earlier mask on a window, so later calls on the root must repeat
  // PropertyChangeMask.
  XSelectInput(probe.display, probe.root, PropertyChangeMask);

  if (!probe.other_client_viewable()) {
    std::fprintf(stderr, "capture probe: no window is shown (is the main window up?)\n");
    return 1;
  }

  // A window that was never shown may have no X window yet; the first press
  // then creates it, so that press is timed apart from the steady cycles.
  std::optional<double> first_summon, first_hide;
  bool first_approximate = false;
  probe.capture = probe.find_capture();
  if (probe.capture != 0) {
    // Select first, sync, then look at the state: a map after the sync is reported as an event,
    // and one before it is seen by viewable. The reverse order would leave a gap.
    XSelectInput(probe.display, probe.capture, StructureNotifyMask);
    XSync(probe.display, False);
    if (probe.viewable(probe.capture)) {
      std::fprintf(stderr, "capture probe: \"%s\" is already shown before the first press\n",
                   capture_title);
      return 1;
    }
  } else {
    // SubstructureNotifyMask makes the root report new top levels, whose CreateNotify is the first
    // sign of a window that does not exist yet.
    XSelectInput(probe.display, probe.root, PropertyChangeMask | SubstructureNotifyMask);
    XSync(probe.display, False);
    probe.drain();
    const double pressed = now_ms();
    probe.press_shortcut();
    double approximate_at = 0;
    const auto mapped = probe.wait_for(summon_timeout_ms, [&](const XEvent& event) {
      if (event.type == CreateNotify && event.xcreatewindow.parent == probe.root) {
        // Watch every new top level: its own MapNotify comes after the reparent.
        const Window created = event.xcreatewindow.window;
        // The selection must reach the server before the state is read, hence the sync. If the
        // window is still unmapped at that point, its MapNotify will arrive and be handled below.
        XSelectInput(probe.display, created, StructureNotifyMask);
        XSync(probe.display, False);
        if (probe.viewable(created) && probe.name_of(created) == capture_title) {
          // Mapped before the selection took: the time is an upper bound.
          probe.capture = created;
          first_approximate = true;
          // The accepted event here is the CreateNotify, which arrived before the map was noticed,
          // so its arrival time would be too early. With the press at 1000, CreateNotify at 1030
          // and this stamp at 1034, the result is printed as "<= 34.00".
          approximate_at = now_ms();
          return true;
        }
        return false;
      }
      // The root's selection also delivers map events, with `event` set to the root. Requiring
      // both fields to be equal keeps only those reported by the window itself.
      if (event.type == MapNotify && event.xmap.event == event.xmap.window &&
          probe.name_of(event.xmap.window) == capture_title) {
        probe.capture = event.xmap.window;
        return true;
      }
      return false;
    });
    // Stops the root's reports about its children; the selection made on the capture window itself
    // stays in force for the cycles.
    XSelectInput(probe.display, probe.root, PropertyChangeMask);
    XSync(probe.display, False);
    if (!mapped) {
      std::fprintf(stderr, "capture probe: no window titled \"%s\" before or after a press\n",
                   capture_title);
      return 1;
    }
    first_summon = (first_approximate ? approximate_at : *mapped) - pressed;
    if (!probe.wait_active(focus_timeout_ms))
      std::fprintf(stderr, "  first summon: not the active window after %.0f ms\n",
                   focus_timeout_ms);
    probe.drain();
    const double hide_pressed = now_ms();
    probe.press_shortcut();
    if (const auto unmapped = probe.wait_unmap(hide_timeout_ms)) {
      first_hide = *unmapped - hide_pressed;
    } else {
      std::fprintf(stderr, "capture probe: the first summon was not dismissed\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "capture probe: window 0x%lx, %d cycles\n", probe.capture, cycles);

  // `samples` is null without a path or when the file cannot be opened, so every use of it is
  // guarded.
  FILE* samples = samples_path != nullptr ? std::fopen(samples_path, "w") : nullptr;
  if (samples != nullptr) std::fprintf(samples, "cycle\tsummon_ms\tfocus_ms\thide_ms\n");

  std::vector<double> summons, hides, focus_waits;
  int lost_summons = 0, lost_hides = 0, no_focus = 0;
  for (int cycle = 1; cycle <= cycles && !probe.destroyed; ++cycle) {
    // Drained before the stamp, so that neither stale events nor the time spent on them enters the
    // measurement.
    probe.drain();
    const double pressed = now_ms();
    probe.press_shortcut();
    const auto mapped = probe.wait_map(summon_timeout_ms);
    if (!mapped) {
      ++lost_summons;
      std::fprintf(stderr, "  cycle %d: no MapNotify within %.0f ms\n", cycle, summon_timeout_ms);
      if (samples != nullptr) std::fprintf(samples, "%d\t\t\t\n", cycle);
      // If the window is still unmapped there is nothing to hide and the cycle ends. If it did get
      // mapped, the cycle goes on to hide it, with no summon time recorded.
      if (!probe.viewable(probe.capture)) continue;
    }
    const double summon = mapped ? *mapped - pressed : NAN;
    if (mapped) summons.push_back(summon);

    // Only a shown and focused window is dismissed by the next press.
    const auto active = probe.wait_active(focus_timeout_ms);
    // Counted from the map, so mapped at 1020 and active at 1045 gives 25 ms. When the map event
    // was missed, it counts from the press instead.
    const double focus = active ? *active - (mapped ? *mapped : pressed) : NAN;
    if (active) {
      focus_waits.push_back(focus);
    } else {
      ++no_focus;
      std::fprintf(stderr, "  cycle %d: not the active window after %.0f ms; pressing anyway\n",
                   cycle, focus_timeout_ms);
    }

    probe.drain();
    const double hide_pressed = now_ms();
    probe.press_shortcut();
    auto unmapped = probe.wait_unmap(hide_timeout_ms);
    double hide = NAN;
    if (unmapped) {
      hide = *unmapped - hide_pressed;
      hides.push_back(hide);
    } else {
      ++lost_hides;
      std::fprintf(stderr, "  cycle %d: no UnmapNotify within %.0f ms\n", cycle, hide_timeout_ms);
      // Leave it hidden for the next cycle if it is still up.
      for (int attempt = 0; attempt < 3 && probe.viewable(probe.capture); ++attempt) {
        // Up to three further tries, whose times are not recorded; the cycle already counts as a
        // lost hide.
        probe.wait_active(focus_timeout_ms);
        probe.press_shortcut();
        probe.wait_unmap(hide_timeout_ms);
      }
    }
    if (samples != nullptr) {
      // A time that was not measured becomes an empty cell, so the columns stay aligned.
      auto cell = [](double v) { return std::isnan(v) ? std::string() : std::to_string(v); };
      std::fprintf(samples, "%d\t%s\t%s\t%s\n", cycle, cell(summon).c_str(), cell(focus).c_str(),
                   cell(hide).c_str());
    }
    // Gives trailing events of the hide time to arrive, so that the next cycle's drain removes
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (samples != nullptr) std::fclose(samples);

  std::printf("\n%d cycles of Control+Shift+Space; times from the XTest press to the X event\n\n",
              cycles);
  std::printf("  %-8s %6s %11s %9s %9s\n", "", "cycles", "median ms", "p95 ms", "max ms");
  row("summon", summons);
  row("hide", hides);
  std::printf("  %-8s %6zu %11.2f %9.2f %9s   (map to active, not a target)\n\n", "focus",
              focus_waits.size(), median(focus_waits), percentile(focus_waits, 0.95), "");
  // `first_hide` needs no check of its own: the path that sets `first_summon` either sets it too
  // or leaves the program.
  if (first_summon)
    std::printf(
        "  first press, which creates the window: summon %s%.2f ms, hide %.2f ms"
        " (not in the cycles)\n\n",
        first_approximate ? "<= " : "", *first_summon, *first_hide);
  if (no_focus) std::printf("  %d cycle(s) never became the active window in time\n", no_focus);
  if (lost_summons || lost_hides)
    std::printf("  lost presses: %d summon(s), %d hide(s)\n", lost_summons, lost_hides);
  if (probe.destroyed) std::fprintf(stderr, "capture probe: the window was destroyed\n");
  XCloseDisplay(probe.display);
  // Cycles that never became active do not fail the run, but a single lost press or a destroyed
  // window does.
  return (probe.destroyed || lost_summons || lost_hides) ? 1 : 0;
}
