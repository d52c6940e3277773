// Reading and driving the test display as the desktop would: windows by
// title, their geometry and map state, close requests through the window
// manager, and key presses through XTest.
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace tevani::e2e {

struct Geometry {
  int x = 0;  // the client area, in root coordinates
  int y = 0;
  int width = 0;
  int height = 0;
};

class X11 {
 public:
  explicit X11(const std::string& display);  // throws when it cannot connect
  ~X11();
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;

  // Client windows (mapped or not) whose title is exactly `title`.
  std::vector<unsigned long> windows_titled(const std::string& title);
  std::optional<unsigned long> window_titled(const std::string& title);
  std::optional<std::string> title(unsigned long window);
  // Viewable client windows whose WM_CLASS class is `window_class`.
  std::vector<unsigned long> viewable_windows_of_class(const std::string& window_class);
  bool is_viewable(unsigned long window);
  std::optional<Geometry> geometry(unsigned long window);
  // The window manager's frame widths: left, right, top, bottom.
  std::optional<std::vector<long>> frame_extents(unsigned long window);
  std::optional<unsigned long> active_window();
  // Asks for a new place and size of the client window, as a user dragging it would get.
  void move_resize(unsigned long window, int x, int y, int width, int height);
  // Asks the window manager to maximize or restore the window, as its title bar button does.
  void set_maximized(unsigned long window, bool maximized);
  // Asks the window manager to minimize the window, as its title bar button does.
  void iconify(unsigned long window);
  // Asks the window manager to close the window, as its close button does.
  void request_close(unsigned long window);
  // Destroys another client's window, as a misbehaving desktop program could.
  void destroy_window(unsigned long window);
  // Presses and releases a key (by X keysym name, e.g. "space") with modifiers.
  void press_key(const std::string& key, const std::vector<std::string>& modifiers = {});
  // Holds and releases single keys, for combinations held down.
  void key_down(const std::string& key);
  void key_up(const std::string& key);
  // Grabs a key combination on the root window for this connection, as
  // another application holding a shortcut would.
  void grab_key(const std::string& key, unsigned modifiers);
  // Whether the window manager has put this state atom (e.g. "_NET_WM_STATE_ABOVE") on the window.
  bool has_wm_state(unsigned long window, const std::string& state);
  // The names in an atom-list property of the window, such as
  // "_NET_WM_ALLOWED_ACTIONS", the actions the window manager offers for it.
  std::vector<std::string> atoms(unsigned long window, const std::string& property);
  // The colours (0xRRGGBB) of an area of the screen, row by row; empty when it
  // cannot be read.
  std::vector<unsigned long> pixels(int x, int y, int width, int height);
  // Clicks the primary button at a point of the screen.
  void click(int x, int y);
  // Clicks the middle of a window's client area.
  void click_centre(unsigned long window);
  void sync();

 private:
  Display* display_;
};

}  // namespace tevani::e2e
