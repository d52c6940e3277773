// The window-state service: loads the saved geometry at start-up, applies it
// to each window as it is created, follows moves and resizes in memory and
// writes everything back when the application exits.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desktop/window_state.hpp"
#include "platform/app.hpp"

namespace tevani::desktop {

class WindowStateService : public platform::Facility {
 public:
  WindowStateService(unsigned flags, std::set<std::string, std::less<>> excluded)
      : flags_(flags), excluded_(std::move(excluded)) {}

  std::string_view name() const override { return "window state"; }
  base::Result<void> initialise(platform::App& app) override;
  void on_window_event(platform::App& app, const platform::Window& window,
                       const platform::WindowEvent& event) override;
  void on_run_event(platform::App& app, const platform::RunEvent& event) override;

  // Applies the saved record, or records the window as it is.
  void restore(const platform::Window& window, unsigned flags);
  // Refreshes the records of the open windows and writes the file.
  base::Result<void> save(const platform::App& app, unsigned flags);
  std::string filename() const { return window_state_file; }

 private:
  bool tracked(const std::string& label);
  // One of track_move, track_resize and track_state.
  using Tracker = void (*)(WindowRecord& record, const WindowReport& report, unsigned flags);
  void track(const platform::Window& window, const platform::WindowPlacement& placement,
             Tracker tracker);

  unsigned flags_;
  std::set<std::string, std::less<>> excluded_;
  std::optional<std::filesystem::path> folder_;  // the configuration directory
  std::mutex cache_mutex_;
  WindowStates cache_;
  // What the file holds as far as this process knows: read at start, then written.
  WindowStates saved_;
  std::set<std::string, std::less<>> tracked_;
  // Held while a restore runs, so the tracking ignores what the restore causes.
  std::mutex restoring_;
};

// Reads the saved states from a folder; empty on any problem.
WindowStates load_window_states(const std::filesystem::path& folder);

}  // namespace tevani::desktop
