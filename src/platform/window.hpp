// Windows of the shell, each with one web view, addressed by label. A Window
// is a handle: every operation looks the window up when it is carried out, on
// the main thread, so a handle never dangles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"
#include "platform/window_config.hpp"
#include "platform/window_event.hpp"

namespace tevani::platform {

namespace detail {
struct AppCore;
}
class App;

// A snapshot of a window's state; positions and sizes in physical pixels.
struct WindowInfo {
  std::string title;
  // What it shows now,
  bool visible = false, focused = false, maximized = false, minimized = false, fullscreen = false;
  // and what it allows.
  bool resizable = false, decorated = false, always_on_top = false, closable = false;
  bool maximizable = true, minimizable = true, enabled = true;
  int inner_x = 0, inner_y = 0, inner_width = 0, inner_height = 0;
  int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;
  double scale_factor = 1.0;
  bool dark_theme = false;
};

struct MonitorInfo {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  double scale_factor = 1.0;
  bool primary = false;
};

class Window {
 public:
  Window(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  App app() const;

  // Requests, queued in order on the main thread (run at once when called
  // there). Each may fail silently: the window may be gone by then.
  // Shows the window; a hidden window's page still waiting for the first
  // page of the start-up is loaded at once.
  void show() const;
  void hide() const;
  void unminimize() const;
  // Presents the window when it is visible and not already focused.
  void set_focus() const;
  // Centres the window on the monitor it is on.
  void center() const;
  void eval(std::string script) const;
  // Evaluates the script only in this document (a DocumentStamp's number),
  // checked on the main thread: dropped when another document has replaced
  // it, held while a load that may replace it is under way.
  void eval_in(std::uint64_t document, std::string script) const;
  void navigate(std::string url) const;
  // Loads the page again from its URL (the first time, when it still waits).
  void reload() const;
  // Shows the shell's own page in place of the page at `url`; reloading it
  // from the page loads `url` again.
  void show_page(std::string html, std::string url) const;
  // A close request, handled like one from the window manager.
  void close() const;
  void toggle_maximize() const;
  // Lets the user move the window with the pointer, as its title bar does.
  void start_dragging() const;
  // Geometry in physical pixels: the outer (frame) position, the inner size.
  void set_position(int x, int y) const;
  void set_size(int width, int height) const;
  void maximize() const;
  void set_fullscreen(bool fullscreen) const;
  void set_decorations(bool decorated) const;

  // Queries wait for the main thread's answer.
  base::Result<bool> is_visible() const;
  base::Result<bool> is_focused() const;
  base::Result<std::string> url() const;
  base::Result<WindowInfo> info() const;
  // The monitor the window is on.
  base::Result<MonitorInfo> monitor() const;

 private:
  friend class Menu;  // pops up over the window's surface
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

// Hands the desktop's consent to take the focus (an activation token, on
// Wayland) to the next window brought forward: there a window focuses only
// with one. Queued in order with the window requests; ignored elsewhere.
void use_activation_token(const std::string& token);

// Whether the display server tells and takes window positions; Wayland
// does neither. Main thread.
bool window_positions_known();

// What a download observer sees: once when the destination has been chosen,
// once when the download has ended.
struct DownloadEvent {
  enum class Kind { requested, finished };
  Kind kind;
  base::Url url;
  std::filesystem::path destination;          // requested: the chosen file
  std::optional<std::filesystem::path> path;  // finished: the file written, if known
  bool success = false;                       // finished
};

// Whether the user's own click or key press started what a page asks for;
// a script acting on its own has none.
enum class Gesture { none, user };

// What a page asks of its window: a navigation of the page or of a frame, or
// a new window.
struct NavigationRequest {
  std::string url;  // the requested URL as the engine gives it, perhaps unparsable
  Gesture gesture = Gesture::none;
};

// Answers whether a navigation of the page or of a frame proceeds (true) or
// is cancelled (false).
using NavigationHandler = std::function<bool(const NavigationRequest& request)>;
// Sees every request for a new window; the shell never opens one.
using NewWindowHandler = std::function<void(const NavigationRequest& request)>;
// Answers true to let a requested download proceed; the answer to a finished
// event is ignored.
using DownloadHandler = std::function<bool(const DownloadEvent& event)>;

// A window to be built: a copy of a declaration that the caller may adjust,
// and the handlers of what its pages ask for.
class WindowBuilder {
 public:
  explicit WindowBuilder(WindowConfig config) : config_(std::move(config)) {}
  WindowConfig& config() { return config_; }
  const WindowConfig& config() const { return config_; }

  WindowBuilder& on_navigation(NavigationHandler handler) {
    navigation_ = std::move(handler);
    return *this;
  }
  WindowBuilder& on_new_window(NewWindowHandler handler) {
    new_window_ = std::move(handler);
    return *this;
  }
  WindowBuilder& on_download(DownloadHandler handler) {
    download_ = std::move(handler);
    return *this;
  }
  const NavigationHandler& navigation_handler() const { return navigation_; }
  const NewWindowHandler& new_window_handler() const { return new_window_; }
  const DownloadHandler& download_handler() const { return download_; }

 private:
  WindowConfig config_;
  NavigationHandler navigation_;
  NewWindowHandler new_window_;
  DownloadHandler download_;
};

// Resolves a declaration's URL: an external URL as it is; the app path
// "index.html" is the base itself, any other app path is resolved against it.
base::Result<base::Url> resolve_window_url(const WindowUrl& url, const base::Url& base);

}  // namespace tevani::platform
