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
// with one broken record is ignored whole.
std::optional<WindowStates> read_window_states(std::string_view text);
// Two-space indentation, members in record order, no line break at the end.
std::string write_window_states(const WindowStates& states);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// What restoring a record asks of its window, in this order.
struct RestorePlan {
  std::optional<bool> decorated;
  std::optional<std::pair<int, int>> position;  // outer
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // inner
  bool maximize = false;
  std::optional<bool> fullscreen;
  bool show = false;
};

// The saved position counts only when a corner of the saved rectangle lies
// on some monitor; a maximized window goes back to where it was before.
RestorePlan plan_restore(const WindowRecord& record, unsigned flags, const std::vector<Rect>& monitors);

// What the tracking and refreshing read of a live window.
struct WindowSnapshot {
  std::uint32_t inner_width = 0, inner_height = 0;
  std::int32_t outer_x = 0, outer_y = 0;
  bool maximized = false, minimized = false, visible = false, decorated = false, fullscreen = false;
};

// A new record for a window that has none yet.
WindowRecord record_from_window(const WindowSnapshot& window, unsigned flags);
// Brings a record up to date with its window; a maximized or minimized
// window keeps the size and place it had before.
void refresh_record(WindowRecord& record, const WindowSnapshot& window, unsigned flags);
// The window moved: the old place becomes the previous one. A "move" to
// where the record already is changes nothing, so repeated reports of one
// place do not wipe out the place before it.
void track_move(WindowRecord& record, std::int32_t x, std::int32_t y, bool minimized, unsigned flags);
void track_resize(WindowRecord& record, std::uint32_t width, std::uint32_t height, bool maximized,
                  bool minimized, unsigned flags);

}  // namespace tevani::desktop
