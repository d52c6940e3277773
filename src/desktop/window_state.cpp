/*
 * Converts window records to and from JSON, plans how a saved one is applied, and keeps live ones
 * current. Reading passes each labelled value through one record reader, and a single refusal
 * rejects the whole text. Events and refreshes change a record in place, sharing helpers that set
 * its first place and keep the resting place when the window becomes maximized. Flag bits decide
 * which fields a step may touch. The callers own the records; none is kept here between calls.
 */
#include "desktop/window_state.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>

namespace tevani::desktop {
namespace {

using Json = nlohmann::json;

// The order is part of the format: the record reader picks values by index, and the array form has
// no names to go by.
constexpr const char* member_names[] = {"width",     "height",    "x",         "y",
                                        "prev_x",    "prev_y",    "maximized", "visible",
                                        "decorated", "fullscreen"};

template <class T>
bool read_integer(const Json& value, T& out) {
  // Unsigned comes first because the library counts unsigned numbers as integers too, and one
  // above the signed 64-bit range would not survive the second branch. For a 32-bit unsigned
  // width, 4294967296 fails here and -1 fails below; a fraction such as 800.5 fits neither branch.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(n);
    return true;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
      return false;
    out = static_cast<T>(n);
    return true;
  }
  return false;
}

bool read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

// The ten values in member order, whichever form the record took.
std::optional<WindowRecord> read_record(const Json& value) {
  std::vector<const Json*> members;
  if (value.is_array()) {
    // The array form has no way to leave out a place. A JSON null in it is still a value, so it
    // gets past the missing-member check and is refused by the typed readers.
    if (value.size() != 10) return std::nullopt;
    for (const auto& member : value) members.push_back(&member);
  } else if (value.is_object()) {
    for (const char* name : member_names) {
      auto found = value.find(name);
      members.push_back(found == value.end() ? nullptr : &*found);
    }
  } else {
    return std::nullopt;
  }
  WindowRecord record;
  // The place members come all four or not at all; every other one always.
  static const Json zero = 0;
  // Indices 2 to 5 are x, y, prev_x and prev_y. The span writes through to the list, so filling it
  // with zeros lets an unplaced record pass the check and the reads below.
  const auto place_members = std::span(members).subspan(2, 4);
  if (std::ranges::all_of(place_members, [](const Json* member) { return member == nullptr; })) {
    record.placed = false;
    std::ranges::fill(place_members, &zero);
  }
  // A record with x and y but no prev_x still holds a null pointer here and is refused before
  // anything is dereferenced.
  if (std::ranges::find(members, nullptr) != members.end()) return std::nullopt;
  if (read_integer(*members[0], record.width) && read_integer(*members[1], record.height) &&
      read_integer(*members[2], record.x) && read_integer(*members[3], record.y) &&
      read_integer(*members[4], record.prev_x) && read_integer(*members[5], record.prev_y) &&
      read_bool(*members[6], record.maximized) && read_bool(*members[7], record.visible) &&
      read_bool(*members[8], record.decorated) && read_bool(*members[9], record.fullscreen))
    return record;
  return std::nullopt;
}

bool corner_inside(int x, int y, const Rect& monitor) {
  // Closed at the monitor's left and top edges, open at its right and bottom.
  return static_cast<long long>(x) >= monitor.x && static_cast<long long>(y) >= monitor.y &&
         static_cast<long long>(x) < static_cast<long long>(monitor.x) + monitor.width &&
         static_cast<long long>(y) < static_cast<long long>(monitor.y) + monitor.height;
}

bool on_some_monitor(const WindowRecord& record, const std::vector<Rect>& monitors) {
  // Widened first, because a 32-bit position plus an unsigned width can exceed an int.
  const long long left = record.x;
  const long long top = record.y;
  const long long right = left + record.width;
  const long long bottom = top + record.height;
  // The corner test takes ints, so a corner outside their range must be dropped before the cast
  // could change its value.
  auto fits = [](long long v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
  };
  // One corner is enough: a window of 800 by 600 at (-100, 0) has its top left outside a monitor
  // of 1920 by 1080 at the origin, but its top right at (700, 0) lies inside.
  for (const auto& monitor : monitors)
    for (auto [cx, cy] : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom},
                          std::pair{right, bottom}})
      if (fits(cx) && fits(cy) &&
          corner_inside(static_cast<int>(cx), static_cast<int>(cy), monitor))
        return true;
  return false;
}

}  // namespace

std::optional<WindowStates> read_window_states(std::string_view text) {
  // With exceptions off, malformed or empty text gives a discarded value, which is not an object
  // and so fails the next check.
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  WindowStates states;
  for (const auto& [label, value] : document.items()) {
    auto record = read_record(value);
    if (!record) return std::nullopt;
    states.emplace(label, *record);
  }
  return states;
}

std::string write_window_states(const WindowStates& states) {
  // The ordered type keeps members as inserted; the plain one would sort them by name.
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [label, record] : states) {
    nlohmann::ordered_json value;
    value["width"] = record.width;
    value["height"] = record.height;
    // All four go together, as the reader refuses a record with only some of them.
    if (record.placed) {
      value["x"] = record.x;
      value["y"] = record.y;
      value["prev_x"] = record.prev_x;
      value["prev_y"] = record.prev_y;
    }
    value["maximized"] = record.maximized;
    value["visible"] = record.visible;
    value["decorated"] = record.decorated;
    value["fullscreen"] = record.fullscreen;
    document[label] = std::move(value);
  }
  // Labels come from window names and the file; never fail on odd bytes.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

RestorePlan plan_restore(const WindowRecord& record, unsigned flags,
                         const std::vector<Rect>& monitors) {
  // Parts whose flag is off stay empty. For maximize and show, false can mean either that the flag
  // is off or that the record says no.
  RestorePlan plan;
  if (flags & state_flags::decorations) plan.decorated = record.decorated;
  // The corner test uses x and y with the saved size; a maximized record that passes then yields
  // prev_x and prev_y instead.
  if ((flags & state_flags::position) && record.placed && on_some_monitor(record, monitors))
    plan.position =
        record.maximized ? std::pair{record.prev_x, record.prev_y} : std::pair{record.x, record.y};
  if (flags & state_flags::size) plan.size = std::pair{record.width, record.height};
  if (flags & state_flags::maximized) plan.maximize = record.maximized;
  if (flags & state_flags::fullscreen) plan.fullscreen = record.fullscreen;
  if (flags & state_flags::visible) plan.show = record.visible;
  return plan;
}

WindowRecord record_from_window(const WindowSnapshot& window, unsigned flags) {
  WindowRecord record;
  // If either side is zero, both stay at the default of zero, so the record never mixes a real
  // width with a missing height.
  if ((flags & state_flags::size) && window.inner_width != 0 && window.inner_height != 0) {
    record.width = window.inner_width;
    record.height = window.inner_height;
  }
  if (flags & state_flags::position) {
    record.x = window.outer_x;
    record.y = window.outer_y;
  } else {
    record.placed = false;
  }
  if (flags & state_flags::maximized) record.maximized = window.maximized;
  if (flags & state_flags::visible) record.visible = window.visible;
  if (flags & state_flags::decorations) record.decorated = window.decorated;
  if (flags & state_flags::fullscreen) record.fullscreen = window.fullscreen;
  return record;
}

namespace {

bool shown(const WindowReport& report) { return !report.hidden && !report.minimized; }

// Gives an unplaced record its first place, which is also the place before it.
void place(WindowRecord& record, std::int32_t x, std::int32_t y) {
  if (!record.placed) {
    record.prev_x = x;
    record.prev_y = y;
    record.placed = true;
  }
  record.x = x;
  record.y = y;
}

// Entering the maximized state keeps the resting place as the one to go back to.
void enter_state(WindowRecord& record, bool maximized, unsigned flags) {
  // Only the change into maximized counts. Once the record says maximized, x and y may be the
  // maximized place, and copying them again would lose the resting one.
  if ((flags & state_flags::position) && record.placed && maximized && !record.maximized) {
    record.prev_x = record.x;
    record.prev_y = record.y;
  }
}

}  // namespace

void refresh_record(WindowRecord& record, const WindowSnapshot& window, unsigned flags) {
  if (!window.visible || window.minimized) return;
  const bool resting = !window.maximized && !window.fullscreen;
  // Must come before the maximized flag is updated, or the change would no longer be visible and
  // the resting place would not be kept.
  enter_state(record, window.maximized, flags);
  if (flags & state_flags::maximized) record.maximized = window.maximized;
  if (flags & state_flags::fullscreen) record.fullscreen = window.fullscreen;
  if (flags & state_flags::decorations) record.decorated = window.decorated;
  if (flags & state_flags::visible) record.visible = window.visible;
  if ((flags & state_flags::size) && resting && window.inner_width != 0 &&
      window.inner_height != 0) {
    record.width = window.inner_width;
    record.height = window.inner_height;
  }
  // A refresh is not a move: on a record already placed, only x and y change and the previous
  // place stays.
  if ((flags & state_flags::position) && resting) {
    place(record, window.outer_x, window.outer_y);
  }
}

void track_move(WindowRecord& record, const WindowReport& report, unsigned flags) {
  // Minimized and full screen are judged as of the moment the place was read, not as of the event.
  if (!(flags & state_flags::position) || report.hidden || report.place_minimized ||
      report.place_fullscreen)
    return;
  if (!record.placed) {
    // The first place known has none before it.
    place(record, report.outer_x, report.outer_y);
    if (report.place_maximized && (flags & state_flags::maximized)) record.maximized = true;
    return;
  }
  if (report.outer_x == record.x && report.outer_y == record.y) return;
  if (report.place_maximized) {
    // Perhaps ahead of the news that the window is maximized.
    enter_state(record, true, flags);
    // With a resting place of (100, 50) and a maximized report at (0, 0), the previous place
    // becomes (100, 50). Setting the flag now stops the state report that follows from storing (0,
    // 0) over it.
    if (flags & state_flags::maximized) record.maximized = true;
  } else {
    // A plain move from (100, 50) to (120, 60) leaves (100, 50) as the previous place.
    record.prev_x = record.x;
    record.prev_y = record.y;
  }
  record.x = report.outer_x;
  record.y = report.outer_y;
}

void track_resize(WindowRecord& record, const WindowReport& report, unsigned flags) {
  if (!(flags & state_flags::size) || !shown(report) || report.maximized || report.fullscreen)
    return;
  if (report.inner_width == 0 || report.inner_height == 0) return;
  record.width = report.inner_width;
  record.height = report.inner_height;
}

void track_state(WindowRecord& record, const WindowReport& report, unsigned flags) {
  if (!shown(report)) return;
  // Compares the report with the old flag, so it has to run before the assignment below.
  enter_state(record, report.maximized, flags);
  if (flags & state_flags::maximized) record.maximized = report.maximized;
  if (flags & state_flags::fullscreen) record.fullscreen = report.fullscreen;
}

WindowRecord fresh_record(unsigned flags) {
  WindowRecord record;
  record.placed = (flags & state_flags::position) != 0;
  return record;
}

bool is_fresh(const WindowRecord& record) {
  // The record does not tell which flags it was made with, so both possible defaults are compared,
  // field by field.
  return record == fresh_record(state_flags::position) || record == fresh_record(0);
}

bool same_as_saved(const WindowStates& states, const WindowStates& saved) {
  // A label the file lacks is tolerated only while its record is still a default one.
  for (const auto& [label, record] : states) {
    auto found = saved.find(label);
    if (found == saved.end() ? !is_fresh(record) : record != found->second) return false;
  }
  // The first loop cannot see labels that exist only in the file: with "main" and "help" saved and
  // only "main" present, the answer is false.
  for (const auto& [label, record] : saved)
    if (!states.contains(label)) return false;
  return true;
}

}  // namespace tevani::desktop
