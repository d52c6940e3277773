#include "desktop/window_state_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/dirs.hpp"
#include "platform/files.hpp"
#include "platform/main_thread.hpp"

namespace tevani::desktop {
namespace {

std::optional<WindowSnapshot> snapshot(const platform::Window& window) {
  auto info = window.info();
  if (!info) return std::nullopt;
  auto positive = [](int value) { return static_cast<std::uint32_t>(std::max(0, value)); };
  return WindowSnapshot{positive(info->inner_width), positive(info->inner_height), info->outer_x,
                        info->outer_y, info->maximized, info->minimized, info->visible,
                        info->decorated, info->fullscreen};
}

using platform::system_message;

constexpr std::chrono::milliseconds settle_time{250};


// A write cut short by a crash leaves its temporary file; only one instance
// runs, so any such file is stale by the time another one starts.
void remove_unfinished_writes(const std::filesystem::path& folder) {
  const std::string prefix = std::string(window_state_file) + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace

WindowStates load_window_states(const std::filesystem::path& folder) {
  std::ifstream file(folder / window_state_file, std::ios::binary);
  if (!file) return {};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return {};
  return read_window_states(text).value_or(WindowStates{});
}

platform::Result<void> WindowStateService::initialise(platform::App& app) {
  // Reachable by type like the rest of the shell's state; the application owns it as a facility.
  app.manage(std::shared_ptr<WindowStateService>(std::shared_ptr<void>(), this));
  if (auto folder = core::app_dir(core::UserDir::config)) {
    folder_ = *folder;
    cache_ = load_window_states(*folder);
    remove_unfinished_writes(*folder);
  }
  return {};
}

bool WindowStateService::tracked(const std::string& label) {
  std::lock_guard lock(cache_mutex_);
  return tracked_.contains(label);
}

void WindowStateService::restore(const platform::Window& window, unsigned flags) {
  std::lock_guard restoring(restoring_);
  std::optional<WindowRecord> saved;
  {
    std::lock_guard lock(cache_mutex_);
    auto found = cache_.find(window.label());
    if (found != cache_.end() && found->second != WindowRecord{}) saved = found->second;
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
  auto now = snapshot(window);
  if (!now) return;
  std::lock_guard lock(cache_mutex_);
  cache_[window.label()] = record_from_window(*now, flags);
}

void WindowStateService::on_window_event(platform::App& /*app*/, const platform::Window& window,
                                         const platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  const std::string& label = window.label();
  if (event.kind == Kind::created) {
    if (excluded_.contains(label)) return;
    restore(window, flags_);
    std::lock_guard lock(cache_mutex_);
    cache_.try_emplace(label, WindowRecord{});
    tracked_.insert(label);
    return;
  }
  if (!tracked(label)) return;
  if (event.kind == Kind::moved || event.kind == Kind::resized) {
    schedule_tracking(window);
  } else if (event.kind == Kind::close_requested) {
    auto now = snapshot(window);
    if (!now) return;
    std::lock_guard lock(cache_mutex_);
    if (auto found = cache_.find(label); found != cache_.end()) refresh_record(found->second, *now, flags_);
  }
}

// A window manager carries out a change such as maximizing in several steps,
// and its reports reach us late when the machine is busy: a window read while
// they arrive may already be somewhere else, or half-way. So the window is
// read once its reports have stopped for a moment.
void WindowStateService::schedule_tracking(const platform::Window& window) {
  {
    std::lock_guard lock(cache_mutex_);
    if (!tracking_due_.insert(window.label()).second) return;
  }
  if (!platform::main_thread::post_after(settle_time, [this, window] { track(window); })) {
    std::lock_guard lock(cache_mutex_);
    tracking_due_.erase(window.label());
  }
}

void WindowStateService::track(const platform::Window& window) {
  {
    std::lock_guard lock(cache_mutex_);
    if (tracking_due_.erase(window.label()) == 0) return;
  }
  // Moves and resizes that a restore causes are not the user's.
  std::unique_lock restoring(restoring_, std::try_to_lock);
  if (!restoring.owns_lock()) return;
  auto now = snapshot(window);
  if (!now) return;
  std::lock_guard lock(cache_mutex_);
  auto found = cache_.find(window.label());
  if (found == cache_.end()) return;
  track_move(found->second, now->outer_x, now->outer_y, now->minimized, flags_);
  track_resize(found->second, now->inner_width, now->inner_height, now->maximized, now->minimized, flags_);
}

void WindowStateService::on_run_event(platform::App& app, const platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::exit) (void)save(app, flags_);
}

platform::Result<void> WindowStateService::save(const platform::App& app, unsigned flags) {
  if (!folder_) return platform::fail("the configuration directory is unknown");
  // A change still settling counts before the windows are read for the save.
  std::vector<std::string> due;
  {
    std::lock_guard lock(cache_mutex_);
    due.assign(tracking_due_.begin(), tracking_due_.end());
  }
  for (const auto& label : due)
    if (auto window = app.window(label)) track(*window);
  std::string content;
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
      if (!now) return platform::fail("cannot read the window " + label);
      open.emplace_back(label, *now);
    }
    std::lock_guard lock(cache_mutex_);
    for (const auto& [label, now] : open)
      if (auto found = cache_.find(label); found != cache_.end()) refresh_record(found->second, now, flags);
    content = write_window_states(cache_);
  }
  std::error_code error;
  std::filesystem::create_directories(*folder_, error);
  if (error) return platform::fail(error.message());
  return write_file(content);
}

// Through a temporary file and a rename, so that a crash mid-write leaves
// either the old file or the new one, never a part of either.
platform::Result<void> WindowStateService::write_file(const std::string& content) const {
  const std::filesystem::path target = *folder_ / window_state_file;
  std::string temporary = (*folder_ / (std::string(window_state_file) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return platform::fail(system_message(errno));
  // mkostemp creates the file readable by its owner alone, which suits it.
  const bool written = platform::write_all(fd, content.data(), content.size()) && ::fsync(fd) == 0;
  const int write_error = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return platform::fail(system_message(written ? errno : write_error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int cause = errno;
    ::unlink(temporary.c_str());
    return platform::fail(system_message(cause));
  }
  return {};
}

}  // namespace tevani::desktop
