/*
 * Builds and tears down a throwaway desktop out of real processes below one temporary directory.
 * The constructor works in dependency order: folders, then Xvfb, whose display number the later
 * steps need, then the session bus, whose address it reads from a log, then the window manager,
 * the compositor on Wayland and the notification area. Each startup step waits for a sign of
 * readiness and throws when none comes. Afterwards the object answers questions by rereading
 * files: the compositor's log for shown and focused windows, and the recorder scripts' output for
 * what was opened. Key presses go over a separate bus connection to the compositor.
 */
#include "desktop.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "bus_service.hpp"

namespace tevani::e2e {
namespace {

// Reads up to a newline, which is dropped. At end of file or at the deadline it returns what it
// has so far, so an empty result means that nothing arrived.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at the deadline again; a timed-out or
    // interrupted poll just goes round once more.
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the descriptor.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Probes with a fresh X connection per call, so wait_until can repeat it while the window manager
// is still starting. A display that cannot be opened counts as not ready.
bool window_manager_ready(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  // A window manager that follows the EWMH standard sets this property on the root window to
  // announce itself. False creates the atom if nobody has yet, so the query below has a valid one.
  Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format,
                     &count, &after, &data);
  // A missing property leaves data null and count 0; one item is the ID of the window manager's
  // check window.
  const bool ready = data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(x);
  return ready;
}

// Whether a client can connect to the unix socket at `path` now.
bool socket_accepts(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The path and its ending zero must both fit in sun_path. With the 108 bytes Linux has there,
  // 107 characters is the longest name; the compositor's socket path here has 50.
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The socket's file existing is not enough: connect succeeds once something listens on it.
  const bool accepted =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// A call to the compositor's remote-desktop service; false, with `why` set,
// when it failed.
bool call_compositor(GDBusConnection* bus, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters, std::string& why,
                     std::string* object_path = nullptr) {
  GError* error = nullptr;
  // A floating `parameters` is consumed by the call, so callers pass g_variant_new results without
  // freeing them; null sends no arguments. The call blocks for at most 10 seconds.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path.c_str(),
                                                interface, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    why = std::string(method) + ": " + error->message;
    g_error_free(error);
    return false;
  }
  // Replies of another type still count as success and leave `object_path` untouched.
  if (object_path != nullptr && g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
    const gchar* value = nullptr;
    // The & borrows the string from the reply instead of copying it, so it must be copied into
    // `object_path` before the reply is released.
    g_variant_get(reply, "(&o)", &value);
    *object_path = value;
  }
  g_variant_unref(reply);
  return true;
}

// A session bus with no activatable services: nothing starts behind a test's back.
constexpr const char* bus_config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

Session session_from_environment() {
  const char* chosen = std::getenv("TEVANI_E2E_SESSION");
  return chosen != nullptr && std::string(chosen) == "wayland" ? Session::wayland : Session::x11;
}

Desktop::Desktop(Session session, Tray tray, WindowManager window_manager) : session_(session) {
  // mkdtemp replaces the six X's in place, so this has to be a writable array and not a pointer to
  // a literal.
  char pattern[] = "/tmp/tevani-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  home_ = root_ / "home";
  for (const char* dir : {".config", ".local/share", ".cache", "runtime", "bus"})
    std::filesystem::create_directories(home_ / dir);
  // The XDG base directory rules want the runtime directory accessible to its owner alone.
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(downloads());
  // $HOME is written literally; whoever reads the file expands it, here to this desktop's home.
  std::ofstream(home_ / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  // System data minus the installed applications: no real browser, mail
  // program or file manager is ever started by a test.
  std::filesystem::create_directories(root_ / "share");
  // Folders the machine lacks are skipped, which avoids dangling links. environment() makes
  // root_/share the sole entry of XDG_DATA_DIRS.
  for (const char* shared : {"glib-2.0", "icons", "mime", "themes", "fonts", "X11"})
    if (std::filesystem::exists(std::filesystem::path("/usr/share") / shared))
      std::filesystem::create_directory_symlink(std::filesystem::path("/usr/share") / shared,
                                                root_ / "share" / shared);

  // Xvfb picks a free display number and writes it to the descriptor.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // With -noreset the server keeps its state when its last client leaves; window_manager_ready may
  // be that client, since it connects and disconnects on each probe.
  xvfb_ = std::make_unique<Process>(
      Process::start({{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                       "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                      {{"PATH", "/usr/bin:/bin"}},
                      root_ / "xvfb.log",
                      pipe_fds[1],
                      {}}));
  // The parent's copy of the write end must go before reading: while it is open, an Xvfb that dies
  // early would not end the read with end of file, and read_line would wait out its 20 seconds.
  close(pipe_fds[1]);
  std::string number = read_line(pipe_fds[0], std::chrono::seconds(20));
  close(pipe_fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  // Xvfb writes the bare number, so "99" becomes ":99".
  display_ = ":" + number;

  Environment base{{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}, {"DISPLAY", display_}};
  std::string config = bus_config;
  // 5 is the length of "@DIR@". The bus creates its socket in this directory.
  config.replace(config.find("@DIR@"), 5, (home_ / "bus").string());
  std::ofstream(root_ / "bus.conf") << config;
  bus_ = std::make_unique<Process>(
      Process::start({{"/usr/bin/dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(),
                       "--nofork", "--print-address"},
                      base,
                      root_ / "bus.log",
                      -1,
                      {}}));
  // Each try reads the log again from the top, and the first line that begins with "unix:" is the
  // address. The result of the wait is not used: an address still empty afterwards tells of the
  // timeout.
  wait_until([this] {
    std::ifstream in(root_ / "bus.log");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("unix:", 0) == 0) {
        bus_address_ = line;
        return true;
      }
    return false;
  });
  if (bus_address_.empty()) throw std::runtime_error("the session bus did not start");

  // Runs in both sessions, since the X display does too. The bus has to be up by now because
  // mutter is given its address.
  start_window_manager(window_manager);
  if (session_ == Session::wayland) start_compositor();
  if (tray == Tray::stand_in) start_notification_area();
}

// Starts the chosen window manager on the X display and returns once it has announced itself
// there; otherwise it throws with the program's output in the message.
void Desktop::start_window_manager(WindowManager window_manager) {
  Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}, {"DISPLAY", display_}};
  std::vector<std::string> command{"/usr/bin/openbox", "--sm-disable"};
  if (window_manager == WindowManager::mutter) {
    // GNOME's window manager needs the session bus and settings.
    command = {"/usr/bin/mutter", "--x11", "--sm-disable"};
    env.emplace("DBUS_SESSION_BUS_ADDRESS", bus_address_);
    env.emplace("GSETTINGS_BACKEND", "memory");
    env.emplace("XDG_RUNTIME_DIR", runtime_dir().string());
  } else if (window_manager == WindowManager::icewm) {
    command = {"/usr/bin/icewm"};
  }
  window_manager_ = std::make_unique<Process>(
      Process::start({std::move(command), env, root_ / "window-manager.log", -1, {}}));
  if (!wait_until([this] { return window_manager_ready(display_); }, std::chrono::seconds(30)))
    throw std::runtime_error("the window manager did not start:\n" + window_manager_->output());
}

// Needs the bus address and the runtime directory. It returns with the compositor accepting
// clients and a virtual keyboard in place, which press_keys relies on.
void Desktop::start_compositor() {
  wayland_display_ = "wayland-tevani";
  // The compositor's debug topics name each window it shows and focuses.
  const Environment env{{"PATH", "/usr/bin:/bin"},
                        {"HOME", home_.string()},
                        {"XDG_RUNTIME_DIR", runtime_dir().string()},
                        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                        {"GSETTINGS_BACKEND", "memory"},
                        {"LANG", "C.UTF-8"},
                        {"MUTTER_VERBOSE", "1"},
                        {"MUTTER_DEBUG", "window-state,focus"}};
  // The output goes to compositor_log(), which shown_windows() and focused_window() parse; without
  // the debug topics above they would find no window lines there.
  compositor_ = std::make_unique<Process>(
      Process::start({{"/usr/bin/mutter", "--headless", "--wayland", "--no-x11",
                       "--virtual-monitor", "1920x1080", "--wayland-display", wayland_display_},
                      env,
                      compositor_log(),
                      -1,
                      {}}));
  if (!wait_until([this] { return socket_accepts(runtime_dir() / wayland_display_); },
                  std::chrono::seconds(30)))
    throw std::runtime_error("the compositor did not start:\n" + compositor_->output());

  // A headless compositor's seat has no keyboard, and a GTK window is only
  // active while it has the keyboard's focus. A virtual keyboard appears with
  // its first key: a Shift tap, which no window sees since none is open.
  GError* error = nullptr;
  keyboard_ = connect_to_bus(bus_address_, &error);
  if (keyboard_ == nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("no bus for the compositor's keyboard: " + why);
  }
  std::string why;
  // CreateSession's reply puts the new session's object path here, and later key calls are
  // addressed to it.
  std::string& session = keyboard_session_;
  // The compositor takes its bus names a moment after it opens its socket.
  if (!wait_until([&] {
        // Null parameters make the call repeatable, as there is no variant that a first try would
        // use up. `why` keeps the last failure for the message below.
        return call_compositor(keyboard_, "/org/gnome/Mutter/RemoteDesktop",
                               "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, why,
                               &session);
      }))
    throw std::runtime_error("no keyboard from the compositor: " + why);
  constexpr unsigned shift = 42;  // the evdev code of the left Shift key
  const char* interface = "org.gnome.Mutter.RemoteDesktop.Session";
  // The order matters: the session must be started before it takes keys, and the press comes
  // before the release. The first failure ends the chain, so later variants are not even created
  // and `why` names the method that failed.
  if (!call_compositor(keyboard_, session, interface, "Start", nullptr, why) ||
      !call_compositor(keyboard_, session, interface, "NotifyKeyboardKeycode",
                       g_variant_new("(ub)", shift, TRUE), why) ||
      !call_compositor(keyboard_, session, interface, "NotifyKeyboardKeycode",
                       g_variant_new("(ub)", shift, FALSE), why))
    throw std::runtime_error("no keyboard from the compositor: " + why);
}

// Replays the log from its start, so the result is the state after its last line, with the most
// recently shown window last.
std::vector<std::string> Desktop::shown_windows() const {
  std::vector<std::string> shown;
  std::ifstream log(compositor_log());
  for (std::string line; std::getline(log, line);) {
    // A window that goes away for good is unmanaged without being hidden.
    for (const std::string change : {"WINDOW_STATE: Showing window ",
                                     "WINDOW_STATE: Hiding window ", "VERBOSE: Unmanaging "}) {
      const auto at = line.find(change);
      if (at == std::string::npos) continue;
      const auto start = at + change.size();
      // The name ends at a comma or space: "Showing window W3, ..." gives W3. With neither, the
      // subtraction yields a huge length and substr takes the rest of the line.
      const std::string window = line.substr(start, line.find_first_of(", ", start) - start);
      // Erasing first serves all three changes, and keeps a window that is shown twice from being
      // listed twice.
      std::erase(shown, window);
      if (change.find("Showing") != std::string::npos) shown.push_back(window);
    }
  }
  return shown;
}

bool Desktop::press_keys(const std::vector<std::string>& keys) {
  if (keyboard_ == nullptr) throw std::logic_error("keys pressed on a desktop without Wayland");
  // All names are resolved before anything is sent, so an unknown one throws without leaving
  // earlier keys held down.
  std::vector<unsigned> keysyms;
  for (const auto& key : keys) {
    const KeySym keysym = XStringToKeysym(key.c_str());
    if (keysym == NoSymbol) throw std::invalid_argument("no key named " + key);
    // KeySym is an unsigned long, while the "u" in the message takes 32 bits.
    keysyms.push_back(static_cast<unsigned>(keysym));
  }
  std::string why;
  const auto send = [&](unsigned keysym, bool pressed) {
    return call_compositor(keyboard_, keyboard_session_, "org.gnome.Mutter.RemoteDesktop.Session",
                           "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed), why);
  };
  bool sent = true;
  // send stands before && so that it runs even after a failure; with the operands swapped, one
  // refused key would stop the rest, releases included. For Alt_L and F4 the calls are Alt_L down,
  // F4 down, F4 up, Alt_L up.
  for (unsigned keysym : keysyms) sent = send(keysym, true) && sent;
  for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym)
    sent = send(*keysym, false) && sent;
  return sent;
}

// The last focus line in the log wins. The compositor writes NULL when focus goes to no window,
// which becomes an empty string, the same as when no focus line exists yet.
std::string Desktop::focused_window() const {
  constexpr std::string_view change = "FOCUS: * Focus --> ";
  std::string focused;
  std::ifstream log(compositor_log());
  for (std::string line; std::getline(log, line);)
    if (const auto at = line.find(change); at != std::string::npos)
      focused = line.substr(at + change.size());
  return focused == "NULL" ? "" : focused;
}

void Desktop::start_notification_area() {
  if (!notification_area_) notification_area_ = BusService::notification_area(bus_address_);
}

void Desktop::stop_notification_area() { notification_area_.reset(); }

// Clients of the bus go before the bus, and the X server goes last. The explicit order is needed:
// the members' own reverse order would stop the bus before the window manager.
Desktop::~Desktop() {
  notification_area_.reset();
  if (keyboard_ != nullptr) g_object_unref(keyboard_);
  compositor_.reset();
  window_manager_.reset();  // before the bus, which GNOME's window manager uses
  bus_.reset();
  xvfb_.reset();
  std::error_code ignored;
  // Removes the links in root_/share without following them, so the system's folders stay. Errors
  // go to `ignored` because an exception leaving a destructor would end the test program.
  std::filesystem::remove_all(root_, ignored);
}

Environment Desktop::environment() const {
  Environment env{
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", home_.string()},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"XDG_RUNTIME_DIR", runtime_dir().string()},
      {"LANG", "C.UTF-8"},
      {"GSETTINGS_BACKEND", "memory"},
      {"GTK_IM_MODULE", "none"},
      {"NO_AT_BRIDGE", "1"},
      {"XDG_DATA_DIRS", (root_ / "share").string()},
  };
  // Exactly one kind of display is named, so a program cannot fall back from Wayland to the X
  // server that also runs.
  if (session_ == Session::wayland) {
    env.emplace("WAYLAND_DISPLAY", wayland_display_);
    env.emplace("XDG_SESSION_TYPE", "wayland");
  } else {
    env.emplace("DISPLAY", display_);
  }
  // A sanitizer run's options (and suppressions) reach the shell under test.
  for (const char* name :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "G_SLICE"})
    if (const char* value = std::getenv(name)) env.emplace(name, value);
  return env;
}

void Desktop::install_recorder(const std::string& name, const std::filesystem::path& record,
                               const std::vector<std::string>& types) {
  const auto recorder = root_ / ("record-" + name);
  // The temporary stream closes at the end of the statement, so the script is complete before it
  // is made executable. Quoting "$1" keeps an argument with spaces on one line of the record.
  std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  const std::string entry_name = "tevani-test-" + name + ".desktop";
  std::filesystem::create_directories(home_ / ".local/share/applications");
  // Under HOME's default data folder, where desktop programs look for the user's own applications.
  // The name "handler" gives tevani-test-handler.desktop.
  std::ofstream entry(home_ / ".local/share/applications" / entry_name);
  entry << "[Desktop Entry]\nType=Application\nName=Test " << name
        << "\nNoDisplay=true\nExec=" << recorder.string() << " %u\nMimeType=";
  for (const auto& type : types) {
    entry << type << ";";
    defaults_.emplace_back(type, entry_name);
  }
  entry << "\n";
  // The file is rewritten whole from defaults_, which grows with each call. After the URL
  // handler's 4 types and the trap's 22 it lists 26 defaults.
  std::ofstream defaults(home_ / ".config/mimeapps.list");
  defaults << "[Default Applications]\n";
  for (const auto& [type, handler] : defaults_) defaults << type << "=" << handler << "\n";
}

void Desktop::install_url_handler() {
  install_recorder("handler", root_ / "opened-urls",
                   {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                    "x-scheme-handler/tel"});
}

// One entry per start, in the order they were recorded. The file appears with the first start, so
// before that the list is empty.
std::vector<std::string> Desktop::opened_urls() const {
  std::vector<std::string> urls;
  std::ifstream in(root_ / "opened-urls");
  for (std::string line; std::getline(in, line);) urls.push_back(line);
  return urls;
}

const std::vector<std::string>& Desktop::trapped_types() {
  static const std::vector<std::string> types{
      // Programs' schemes, and those a URL could carry to a handler by mistake.
      "x-scheme-handler/smb", "x-scheme-handler/ssh", "x-scheme-handler/sftp",
      "x-scheme-handler/ftp", "x-scheme-handler/vscode", "x-scheme-handler/steam",
      "x-scheme-handler/javascript", "x-scheme-handler/data", "x-scheme-handler/blob",
      "x-scheme-handler/about", "x-scheme-handler/ipc", "x-scheme-handler/file",
      // What a file: URL opens.
      "text/plain", "text/html", "inode/directory", "application/x-executable",
      "application/x-pie-executable", "application/x-sharedlib", "application/x-shellscript",
      "text/x-shellscript", "application/x-desktop", "application/octet-stream"};
  return types;
}

// All trapped types share one recorder, so trapped_starts() tells what was started but not which
// type matched.
void Desktop::install_trap_handlers() {
  install_recorder("trap", root_ / "trapped-starts", trapped_types());
}

std::vector<std::string> Desktop::trapped_starts() const {
  std::vector<std::string> starts;
  std::ifstream in(root_ / "trapped-starts");
  for (std::string line; std::getline(in, line);) starts.push_back(line);
  return starts;
}

// The Downloads folder itself stays; just the setting that points to it goes. A second call finds
// no file and does nothing.
void Desktop::remove_download_folder_setting() {
  std::filesystem::remove(home_ / ".config/user-dirs.dirs");
}

}  // namespace tevani::e2e
