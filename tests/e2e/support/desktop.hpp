// A private headless desktop for one test: an Xvfb display with a window
// manager, a session bus of its own, and a home with its own XDG folders.
// A Wayland desktop also runs a headless compositor, and its programs see
// only that: no X display, as on a Wayland desktop without X compatibility.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "process.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace tevani::e2e {

class BusService;

enum class Session { x11, wayland };
// Whether a notification area is on the bus from the start.
enum class Tray { stand_in, none };
// The X11 desktop's window manager: openbox, or one that follows a window's
// type and Motif hints for what it offers on it: GNOME's (mutter) or IceWM.
enum class WindowManager { openbox, mutter, icewm };
// Names it in a parameterised test's description.
inline void PrintTo(WindowManager window_manager, std::ostream* out) {
  constexpr const char* names[] = {"openbox", "mutter", "icewm"};
  *out << names[static_cast<int>(window_manager)];
}

// The session a test runs in unless it chooses: Wayland when the variable
// TEVANI_E2E_SESSION says "wayland", so that a set of tests can run again
// there; X11 otherwise.
Session session_from_environment();

class Desktop {
 public:
  // Throws std::runtime_error when a part cannot be started.
  explicit Desktop(Session session = Session::x11, Tray tray = Tray::stand_in,
                   WindowManager window_manager = WindowManager::openbox);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  Session session() const { return session_; }
  // The X display. It runs in either session, for the X helpers, but a
  // Wayland desktop's programs are not told of it.
  const std::string& display() const { return display_; }
  // The compositor's socket in runtime_dir(); empty on an X11 desktop.
  const std::string& wayland_display() const { return wayland_display_; }
  std::filesystem::path runtime_dir() const { return home_ / "runtime"; }
  // What the compositor printed: its own messages, and each window it shows,
  // hides and focuses (named W0, W1... in the order it met them).
  std::filesystem::path compositor_log() const { return root_ / "compositor.log"; }
  // As the compositor's log tells, on a Wayland desktop: the windows it shows
  // now, and the one with the focus (empty when none). It names no titles.
  std::vector<std::string> shown_windows() const;
  std::string focused_window() const;
  // Presses the keys named as X keysyms ("Alt_L", "F4", "a") in order on the
  // Wayland desktop's keyboard, then releases them in reverse: what the user
  // types reaches the focused window or the compositor's own shortcuts
  // (Alt+F4 closes a window). False when the compositor refused a key.
  bool press_keys(const std::vector<std::string>& keys);
  const std::string& bus_address() const { return bus_address_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_home() const { return home_ / ".config"; }
  std::filesystem::path data_home() const { return home_ / ".local/share"; }

  std::filesystem::path downloads() const { return home_ / "Downloads"; }

  // The environment a desktop program sees here.
  Environment environment() const;

  // Registers a stand-in default handler for http, https, mailto and tel that
  // records every URL it is started with; opened_urls() reads them back.
  void install_url_handler();
  std::vector<std::string> opened_urls() const;
  // Registers stand-in default handlers for what a page must never start
  // through the shell: programs' URL schemes (smb, ssh, editors, games...)
  // and the file types a file: URL opens (text, folders, executables,
  // libraries, scripts...). Each records what it was started with, read back
  // by trapped_starts().
  void install_trap_handlers();
  std::vector<std::string> trapped_starts() const;
  // The URL schemes and file types the trap handlers are registered for.
  static const std::vector<std::string>& trapped_types();
  // Forgets the user's download folder, as on an account without one.
  void remove_download_folder_setting();

  // Puts a stand-in notification area on the bus, as one that starts late;
  // nothing when there is one.
  void start_notification_area();
  // Takes it off the bus, as when the panel that hosts it quits.
  void stop_notification_area();
  // The stand-in that is on the bus, to read what registered with it; null
  // when there is none.
  BusService* notification_area() { return notification_area_.get(); }

 private:
  void start_compositor();
  void start_window_manager(WindowManager window_manager);
  Session session_;
  std::filesystem::path root_;  // everything of this desktop lives below it
  std::filesystem::path home_;
  std::string display_;
  std::string bus_address_;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> window_manager_;
  std::unique_ptr<Process> bus_;
  std::string wayland_display_;
  std::unique_ptr<Process> compositor_;
  // Holds the compositor's virtual keyboard, which lives as long as the
  // connection that asked for it.
  GDBusConnection* keyboard_ = nullptr;
  std::string keyboard_session_;  // the compositor's object for it
  std::unique_ptr<BusService> notification_area_;
  // Registers a handler that appends each argument it gets to `record` and
  // makes it the default for these types; the defaults so far stay.
  void install_recorder(const std::string& name, const std::filesystem::path& record,
                        const std::vector<std::string>& types);
  std::vector<std::pair<std::string, std::string>> defaults_;  // type -> desktop entry
};

}  // namespace tevani::e2e
