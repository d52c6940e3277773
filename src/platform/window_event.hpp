// What happens to a window, one type per kind, each with only what that kind
// reports. Listeners take the event by reference: the kinds that ask for an
// answer (CloseRequested, LoadFailed) carry it back in their own fields.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tevani::platform {

// Why a page's load failed.
enum class LoadFailure {
  unreachable,  // no answer from the network: name lookup, refused connection, time-out
  other,        // anything else the engine reports (a cancelled or refused load among them)
};

// Why a web process ended.
enum class ProcessEnd { crashed, memory_limit, by_request };

// A window as one of its own events found it, in physical pixels: the outer
// (frame) position and the inner size, and its state at that moment.
struct WindowPlacement {
  int outer_x = 0, outer_y = 0, inner_width = 0, inner_height = 0;
  bool hidden = false, minimized = false, maximized = false, fullscreen = false;
  // The place may have been read after the change itself, when the window
  // manager had moved on (GDK reads it so for a real configure); this is the
  // state of the moment it was read.
  bool place_minimized = false, place_maximized = false, place_fullscreen = false;
};

namespace window_events {

// Built, before it is first shown.
struct Created {};
// Set `prevent_close` to keep the window.
struct CloseRequested {
  bool prevent_close = false;
};
// Its place changed, or its size did: the place and size the change reported
// and the state at the time. A later read may find another.
struct Moved {
  WindowPlacement placement;
};
struct Resized {
  WindowPlacement placement;
};
struct FocusChanged {};
// Minimised, maximised or full screen, or none of them any more: the state
// at the time, in the placement's state fields (its place and size stay zero).
struct StateChanged {
  WindowPlacement placement;
};
// A new page replaced the previous one in the web view.
struct PageCommitted {
  std::uint64_t document = 0;  // the number of the new document (see DocumentStamp)
  bool shell_page = false;     // one the shell showed with show_page
  bool error_page = false;     // the engine's own page telling of a failed load
};
// The page's own load failed: the URL that could not be loaded and why. Set
// `handled` after showing a page instead.
struct LoadFailed {
  std::string url;
  LoadFailure failure = LoadFailure::other;
  bool handled = false;
};
// The web process behind the page is gone.
struct WebProcessEnded {
  ProcessEnd end = ProcessEnd::crashed;
};
// The user clicked a notification that one of its pages showed.
struct NotificationClicked {};
struct Destroyed {};
// The page from its URL finished loading (never a shell or error page).
struct PageLoaded {};
// The window's scale factor changed: the new one, and the inner size in
// physical pixels.
struct ScaleChanged {
  double scale_factor = 1.0;
  int width = 0, height = 0;
};
// The windows' light or dark variant changed.
struct ThemeChanged {};
// Files dragged from the desktop over the window: the pointer in the client
// area, in physical pixels, and the dragged files where they are known.
struct DragEntered {
  std::vector<std::string> paths;
  int x = 0, y = 0;
};
struct DragMoved {
  int x = 0, y = 0;
};
struct DragDropped {
  std::vector<std::string> paths;
  int x = 0, y = 0;
};
struct DragLeft {};

}  // namespace window_events

using WindowEvent =
    std::variant<window_events::Created, window_events::CloseRequested, window_events::Moved,
                 window_events::Resized, window_events::FocusChanged, window_events::StateChanged,
                 window_events::PageCommitted, window_events::LoadFailed,
                 window_events::WebProcessEnded, window_events::NotificationClicked,
                 window_events::Destroyed, window_events::PageLoaded, window_events::ScaleChanged,
                 window_events::ThemeChanged, window_events::DragEntered, window_events::DragMoved,
                 window_events::DragDropped, window_events::DragLeft>;

// Calls whichever of the callables takes the event's kind, for std::visit.
template <class... Callables>
struct Overloaded : Callables... {
  using Callables::operator()...;
};

}  // namespace tevani::platform
