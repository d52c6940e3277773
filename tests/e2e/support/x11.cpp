/*
 * Reads and drives an X display over one Xlib connection, held from construction to destruction.
 * Lookups walk the window tree from the root, keep windows that carry a WM_CLASS, and compare
 * titles or classes. Queries install a quiet error handler first, so a window that vanishes
 * halfway gives an empty result. Requests to the window manager are only flushed, so a caller has
 * to wait for their effect; synthetic input goes through XTest and is synced.
 */
#include "x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tevani::e2e {
namespace {

// Xlib's default handler ends the process on a protocol error; returning lets the failed call
// report it instead.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Windows come and go while a test looks; their errors are not the test's.
struct QuietErrors {
  // The handler belongs to the process, not to one display, so the earlier one is put back. Guards
  // nest, as when windows_titled() calls title(), and unwind in reverse order.
  int (*previous)(Display*, XErrorEvent*);
  QuietErrors() : previous(XSetErrorHandler(ignore_errors)) {}
  ~QuietErrors() { XSetErrorHandler(previous); }
};

// Visits a window before its children, and those from the bottom of the stacking order up. A
// window destroyed since its parent was listed makes XQueryTree fail, which ends that branch
// alone.
void walk(Display* display, Window window, const std::function<void(Window)>& visit) {
  visit(window);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) walk(display, children[i], visit);
  if (children != nullptr) XFree(children);
}

}  // namespace

X11::X11(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

X11::~X11() { XCloseDisplay(display_); }

std::optional<std::string> X11::title(unsigned long window) {
  QuietErrors quiet;
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 1024 reads at most 4096 bytes. WM_NAME is the fallback when
  // this property is absent.
  if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
  }
  char* name = nullptr;
  if (XFetchName(display_, window, &name) && name != nullptr) {
    std::string text(name);
    XFree(name);
    return text;
  }
  return std::nullopt;
}

// Visits every client window (one with a WM_CLASS) with its class name.
static void for_each_client(Display* display,
                            const std::function<void(Window, const std::string&)>& visit) {
  walk(display, DefaultRootWindow(display), [&](Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return;
    // Copied first, since both Xlib strings are freed before the visitor runs.
    const std::string window_class = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    visit(window, window_class);
  });
}

std::vector<unsigned long> X11::windows_titled(const std::string& wanted) {
  std::vector<unsigned long> found;
  QuietErrors quiet;
  for_each_client(display_, [&](Window window, const std::string&) {
    // A window without a title gives nullopt, which equals no string: an empty `wanted` matches an
    // empty title, not a missing one.
    if (title(window) == wanted) found.push_back(window);
  });
  return found;
}

std::vector<unsigned long> X11::viewable_windows_of_class(const std::string& window_class) {
  std::vector<unsigned long> found;
  QuietErrors quiet;
  for_each_client(display_, [&](Window window, const std::string& found_class) {
    if (found_class == window_class && is_viewable(window)) found.push_back(window);
  });
  return found;
}

std::optional<unsigned long> X11::window_titled(const std::string& wanted) {
  auto all = windows_titled(wanted);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool X11::is_viewable(unsigned long window) {
  QuietErrors quiet;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  // IsViewable also needs every ancestor mapped, so a mapped client inside an unmapped frame does
  // not count.
  return attributes.map_state == IsViewable;
}

std::optional<Geometry> X11::geometry(unsigned long window) {
  QuietErrors quiet;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be the window manager's
  // frame. Translating the client's own origin gives root coordinates: a client at 4,24 inside a
  // borderless frame at 100,100 yields 104,124.
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
    return std::nullopt;
  return Geometry{x, y, attributes.width, attributes.height};
}

std::optional<std::vector<long>> X11::frame_extents(unsigned long window) {
  QuietErrors quiet;
  Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr || count != 4) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  // Xlib hands over 32-bit property items as C longs, even where a long has 64 bits, so a cast to
  // a 32-bit type would misread them.
  const auto* values = reinterpret_cast<long*>(data);
  std::vector<long> result(values, values + 4);
  XFree(data);
  return result;
}

// Relies on the window manager keeping this root property up to date. When it records that no
// window is active, the result is 0, not nullopt.
std::optional<unsigned long> X11::active_window() {
  QuietErrors quiet;
  Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) != Success ||
      data == nullptr || count != 1) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  unsigned long window = *reinterpret_cast<Window*>(data);
  XFree(data);
  return window;
}

// The first data word packs gravity, flags and source: 10 | 0xF00 | 0x2000 = 0x2F0A. Clearing one
// of the four flag bits would make the window manager ignore that number.
void X11::move_resize(unsigned long window, int x, int y, int width, int height) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_MOVERESIZE_WINDOW", False);
  event.xclient.format = 32;
  // Static gravity: the numbers are the client area's; x, y, width and height given; from a pager.
  event.xclient.data.l[0] = StaticGravity | (0xF << 8) | (2 << 12);
  event.xclient.data.l[1] = x;
  event.xclient.data.l[2] = y;
  event.xclient.data.l[3] = width;
  event.xclient.data.l[4] = height;
  // The window manager selects substructure redirection on the root, so this mask is what brings
  // the message to it. The window's own program is not addressed.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

void X11::set_maximized(unsigned long window, bool maximized) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximized ? 1 : 0;  // add or remove
  // Both directions travel in one message, so the window manager handles them as a single change.
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 2;
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

void X11::iconify(unsigned long window) {
  XIconifyWindow(display_, window, DefaultScreen(display_));
  XFlush(display_);
}

void X11::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // a request from a pager or taskbar, which the WM honours
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

// Modifiers go down in the given order and come up in reverse: Control_L, Shift_L and t give
// Control, Shift, t down, then t, Shift, Control up. A name selects a key, not a character, so "A"
// still needs Shift among the modifiers.
void X11::press_key(const std::string& key, const std::vector<std::string>& modifiers) {
  auto code = [this](const std::string& name) {
    return XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
  };
  for (const auto& modifier : modifiers) XTestFakeKeyEvent(display_, code(modifier), True, 0);
  XTestFakeKeyEvent(display_, code(key), True, 0);
  XTestFakeKeyEvent(display_, code(key), False, 0);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    XTestFakeKeyEvent(display_, code(*it), False, 0);
  // Waits until the server has processed the events; the program that receives them may still be
  // behind.
  XSync(display_, False);
}

// The key stays down until key_up() is called with the same name; the destructor releases nothing,
// and a held modifier alters later presses.
void X11::key_down(const std::string& key) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(key.c_str())), True, 0);
  XSync(display_, False);
}

void X11::key_up(const std::string& key) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(key.c_str())), False, 0);
  XSync(display_, False);
}

void X11::grab_key(const std::string& key, unsigned modifiers) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  // A passive grab matches the exact modifier state, so Caps Lock or Num Lock (commonly Mod2)
  // would defeat a single one. For ControlMask, 4, the four grabs use 4, 6, 20 and 22.
  for (unsigned lock : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                        static_cast<unsigned>(LockMask | Mod2Mask)})
    XGrabKey(display_, code, modifiers | lock, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
  XSync(display_, False);
}

std::vector<std::string> X11::atoms(unsigned long window, const std::string& property) {
  QuietErrors quiet;
  Atom name = XInternAtom(display_, property.c_str(), False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads at most 64 atoms. A missing property and an empty list both come back empty, so
  // has_wm_state() takes either as "not set".
  if (XGetWindowProperty(display_, window, name, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr)
    return {};
  const auto* values = reinterpret_cast<Atom*>(data);
  std::vector<std::string> names;
  for (unsigned long i = 0; i < count; ++i) {
    if (char* text = XGetAtomName(display_, values[i])) {
      names.emplace_back(text);
      XFree(text);
    }
  }
  XFree(data);
  return names;
}

bool X11::has_wm_state(unsigned long window, const std::string& state) {
  return std::ranges::count(atoms(window, "_NET_WM_STATE"), state) > 0;
}

void X11::click(int x, int y) {
  // Screen -1 means the one the pointer is on. The motion comes first because a button event
  // happens wherever the pointer is.
  XTestFakeMotionEvent(display_, -1, x, y, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
}

void X11::click_centre(unsigned long window) {
  // Does nothing when the window is gone. Otherwise the click lands on whatever window is topmost
  // at that point, so the target has to be uncovered.
  if (auto area = geometry(window)) click(area->x + area->width / 2, area->y + area->height / 2);
}

std::vector<unsigned long> X11::pixels(int x, int y, int width, int height) {
  QuietErrors quiet;
  XImage* image =
      XGetImage(display_, XDefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned long> colours;
  colours.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Pixel (column, row) ends up at index row * width + column. The mask drops bits above the 24
  // colour bits: 0xff336699 becomes 0x336699.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      colours.push_back(XGetPixel(image, column, row) & 0xffffff);
  XDestroyImage(image);
  return colours;
}

void X11::sync() { XSync(display_, False); }

void X11::destroy_window(unsigned long window) {
  QuietErrors quiet;
  XDestroyWindow(display_, window);
  // Errors arrive asynchronously; syncing inside the guard's scope catches the one for a window
  // already gone before the previous handler returns.
  XSync(display_, False);
}

}  // namespace tevani::e2e
