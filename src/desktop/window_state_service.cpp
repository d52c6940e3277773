#include "desktop/window_state_service.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <variant>

#include "core/dirs.hpp"
#include "desktop/replace_file.hpp"

namespace tevani::desktop {
namespace {

std::optional<WindowSnapshot> snapshot(const platform::Window& window) {
  auto info = window.info();
  if (!info) return std::nullopt;
  auto positive = [](int value) { return static_cast<std::uint32_t>(std::max(0, value)); };
  return WindowSnapshot{positive(info->inner_width),
                        positive(info->inner_height),
                        info->outer_x,
                        info->outer_y,
                        info->maximized,
                        info->minimized,
                        info->visible,
                        info->decorated,
                        info->fullscreen};
}

WindowReport report_of(const platform::WindowPlacement& placement) {
  auto positive = [](int value) { return static_cast<std::uint32_t>(std::max(0, value)); };
  return WindowReport{placement.outer_x,
                      placement.outer_y,
                      positive(placement.inner_width),
                      positive(placement.inner_height),
                      placement.hidden,
                      placement.minimized,
                      placement.maximized,
                      placement.fullscreen,
                      placement.place_minimized,
                      placement.place_maximized,
                      placement.place_fullscreen};
}

// Where the display server tells no positions (Wayland), none is recorded or
// applied: the saved one stays for a later session that has them.
unsigned usable(unsigned flags) {
  return platform::window_positions_known() ? flags : flags & ~state_flags::position;
}

}  // namespace

WindowStates load_window_states(const std::filesystem::path& folder) {
  std::ifstream file(folder / window_state_file, std::ios::binary);
  if (!file) return {};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return {};
  return read_window_states(text).value_or(WindowStates{});
}

base::Result<void> WindowStateService::initialise(platform::App& app) {
  // Reachable by type like the rest of the shell's state; the application owns it as a facility.
  app.manage(std::shared_ptr<WindowStateService>(std::shared_ptr<void>(), this));
  if (auto folder = core::app_dir(core::UserDir::config)) {
    folder_ = *folder;
    cache_ = load_window_states(*folder);
    saved_ = cache_;
    // Only one instance runs, so a write it finds cut short is stale.
    remove_partial_writes(*folder / window_state_file);
  }
  return {};
}

bool WindowStateService::tracked(const std::string& label) {
  std::lock_guard lock(cache_mutex_);
  return tracked_.contains(label);
}

void WindowStateService::restore(const platform::Window& window, unsigned requested) {
  const unsigned flags = usable(requested);
  std::lock_guard restoring(restoring_);
  std::optional<WindowRecord> saved;
  {
    std::lock_guard lock(cache_mutex_);
    auto found = cache_.find(window.label());
    if (found != cache_.end() && !is_fresh(found->second)) saved = found->second;
  }
  if (saved) {
    std::vector<Rect> monitors;
    for (const auto& monitor : window.app().monitors())
      monitors.push_back({monitor.x, monitor.y, monitor.width, monitor.height});
    const RestorePlan plan = plan_restore(*saved, flags, monitors);
    if (plan.decorated) window.set_decorations(*plan.decorated);
    if (plan.position) window.set_position(plan.position->first, plan.position->second);
    if (plan.size)
      window.set_size(static_cast<int>(std::min<std::uint32_t>(plan.size->first, INT32_MAX)),
                      static_cast<int>(std::min<std::uint32_t>(plan.size->second, INT32_MAX)));
    if (plan.maximize) window.maximize();
    if (plan.fullscreen) window.set_fullscreen(*plan.fullscreen);
    if (plan.show) {
      window.show();
      window.set_focus();
    }
    return;
  }
  // A window not on screen has no place of its own yet; it gets its record
  // once it is shown and placed.
  auto now = snapshot(window);
  if (!now || !now->visible || now->minimized) return;
  std::lock_guard lock(cache_mutex_);
  cache_[window.label()] = record_from_window(*now, flags);
}

void WindowStateService::on_window_event(platform::App& /*app*/, const platform::Window& window,
                                         const platform::WindowEvent& event) {
  namespace events = platform::window_events;
  const std::string& label = window.label();
  if (std::holds_alternative<events::Created>(event)) {
    if (excluded_.contains(label)) return;
    restore(window, flags_);
    std::lock_guard lock(cache_mutex_);
    cache_.try_emplace(label, fresh_record(usable(flags_)));
    tracked_.insert(label);
    return;
  }
  if (!tracked(label)) return;
  if (const auto* moved = std::get_if<events::Moved>(&event)) {
    track(window, moved->placement, track_move);
  } else if (const auto* resized = std::get_if<events::Resized>(&event)) {
    track(window, resized->placement, track_resize);
  } else if (const auto* changed = std::get_if<events::StateChanged>(&event)) {
    track(window, changed->placement, track_state);
  } else if (std::holds_alternative<events::CloseRequested>(event)) {
    auto now = snapshot(window);
    if (!now) return;
    std::lock_guard lock(cache_mutex_);
    if (auto found = cache_.find(label); found != cache_.end())
      refresh_record(found->second, *now, usable(flags_));
  }
}

// Recorded from what each event reports, with the state of its moment: when
// a maximize follows a resize at once, a read of the window now would already
// find it maximized and the size the user gave it would be lost.
void WindowStateService::track(const platform::Window& window,
                               const platform::WindowPlacement& placement, Tracker tracker) {
  // Moves and resizes that a restore causes are not the user's.
  std::unique_lock restoring(restoring_, std::try_to_lock);
  if (!restoring.owns_lock()) return;
  const WindowReport report = report_of(placement);
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(window.label());
  if (found == cache_.end()) return;
  tracker(found->second, report, usable(flags_));
}

void WindowStateService::on_run_event(platform::App& app, const platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::exit) (void)save(app, flags_);
}

base::Result<void> WindowStateService::save(const platform::App& app, unsigned requested) {
  const unsigned flags = usable(requested);
  if (!folder_) return base::fail("the configuration directory is unknown");
  std::string content;
  WindowStates written;
  {
    // Windows first, then the cache: the queries never run under its lock.
    std::vector<std::pair<std::string, WindowSnapshot>> open;
    for (const auto& label : app.window_labels()) {
      {
        std::lock_guard lock(cache_mutex_);
        if (!cache_.contains(label)) continue;
      }
      auto window = app.window(label);
      auto now = window ? snapshot(*window) : std::nullopt;
      if (!now) return base::fail("cannot read the window " + label);
      open.emplace_back(label, *now);
    }
    std::lock_guard lock(cache_mutex_);
    for (const auto& [label, now] : open)
      if (auto found = cache_.find(label); found != cache_.end())
        refresh_record(found->second, now, flags);
    // A session that changed nothing, one whose window was never shown for
    // instance, leaves the file exactly as it was.
    if (same_as_saved(cache_, saved_)) return {};
    content = write_window_states(cache_);
    written = cache_;
  }
  std::error_code error;
  std::filesystem::create_directories(*folder_, error);
  if (error) return base::fail(error.message());
  auto replaced = replace_file(*folder_ / window_state_file, content, 0600);
  if (!replaced) return replaced;
  std::lock_guard lock(cache_mutex_);
  saved_ = std::move(written);
  return {};
}

}  // namespace tevani::desktop
