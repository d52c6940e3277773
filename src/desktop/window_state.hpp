// Saved window geometry: the records of ".window-state.json", how they are
// read and written, and the decisions of restoring and tracking a window.
// Everything here is a pure function over values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevani::desktop {

inline constexpr const char* window_state_file = ".window-state.json";

struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // x before the most recent move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // False when no display server ever told where the window was (Wayland
  // tells none): the record then has no place, and the file none either.
  bool placed = true;
  bool operator==(const WindowRecord&) const = default;
};

// Which parts of a record are recorded and applied.
namespace state_flags {
inline constexpr unsigned size = 1;
inline constexpr unsigned position = 2;
inline constexpr unsigned maximized = 4;
inline constexpr unsigned visible = 8;
inline constexpr unsigned decorations = 16;
inline constexpr unsigned fullscreen = 32;
}  // namespace state_flags

using WindowStates = std::map<std::string, WindowRecord, std::less<>>;

// The records of a file, or nothing when any part of it is unusable: a file
// with one broken record is ignored whole. A record written as an object may
// leave out all four place members (x, y, prev_x, prev_y): it is unplaced.
std::optional<WindowStates> read_window_states(std::string_view text);
// Two-space indentation, members in record order, no line break at the end;
// an unplaced record has no place members.
std::string write_window_states(const WindowStates& states);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What restoring a record asks of its window, in this order.
struct RestorePlan {
  std::optional<bool> decorated;
  std::optional<std::pair<int, int>> position;                  // outer
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // inner
  bool maximize = false;
  std::optional<bool> fullscreen;
  bool show = false;
};

// The saved position counts only when a corner of the saved rectangle lies
// on some monitor; a maximized window goes back to where it was before.
RestorePlan plan_restore(const WindowRecord& record, unsigned flags,
                         const std::vector<Rect>& monitors);

// What the tracking and refreshing read of a live window.
struct WindowSnapshot {
  std::uint32_t inner_width = 0, inner_height = 0;
  std::int32_t outer_x = 0, outer_y = 0;
  bool maximized = false, minimized = false, visible = false, decorated = false, fullscreen = false;
};

// What one of the window's own events reports: a configure's place and size
// as the event gives them, and the window's state when it happened.
struct WindowReport {
  std::int32_t outer_x = 0, outer_y = 0;
  std::uint32_t inner_width = 0, inner_height = 0;
  bool hidden = false, minimized = false, maximized = false, fullscreen = false;
  // The place may have been read later than the change; the state then.
  bool place_minimized = false, place_maximized = false, place_fullscreen = false;
};

// A new record for a window that has none yet.
WindowRecord record_from_window(const WindowSnapshot& window, unsigned flags);
// Brings a record up to date with its window; a maximized or full-screen
// window keeps the size and place it had before. A hidden or minimized
// window says nothing true of where the user left it: its record stays.
void refresh_record(WindowRecord& record, const WindowSnapshot& window, unsigned flags);

// Tracking, from what each event reports at the time, since a read later on
// may find the window already maximized. Reports of a hidden or minimized
// window change nothing.
// The window moved: the old place becomes the previous one. The place counts
// with the state of the moment it was read, which may be later than the
// change and already maximized. A "move" to
// where the record already is changes nothing, so repeated reports of one
// place do not wipe out the place before it; a maximized window's moves keep
// the place it had before it was maximized as the previous one.
void track_move(WindowRecord& record, const WindowReport& report, unsigned flags);
// Only the size of a window neither maximized nor full screen is its own.
void track_resize(WindowRecord& record, const WindowReport& report, unsigned flags);
// Maximized or full screen, as the window manager says.
void track_state(WindowRecord& record, const WindowReport& report, unsigned flags);

// The record of a window never shown yet: unplaced where the flags take no
// positions, since nobody told where it is.
WindowRecord fresh_record(unsigned flags);
// Whether a record is one of those, and so says nothing of its window.
bool is_fresh(const WindowRecord& record);

// Whether the records say nothing the file does not already: each is the
// saved one, or the default record of a window that was never placed.
bool same_as_saved(const WindowStates& states, const WindowStates& saved);

}  // namespace tevani::desktop
