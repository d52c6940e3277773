// The one record of mutable state that the shell's handlers share. Exactly one
// instance exists per process, created with the tray's menu, registered with
// the application and never replaced. No code holds both locks at once.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/menu.hpp"
#include "platform/poison_lock.hpp"
#include "update/update_record.hpp"
#include "window/handoff_limit.hpp"

namespace tevani::core {

struct ShellState {
  ShellState(platform::MenuItem update, platform::MenuItem autostart)
      : update_item(std::move(update)), autostart_item(std::move(autostart)) {}

  // The tray's "update" item: the version, later the restart to a new one.
  platform::MenuItem update_item;
  // The tray's "autostart" check item, kept in step with the real state.
  platform::MenuItem autostart_item;
  // A verified package waiting for the user's restart or the exit.
  platform::PoisonLock<std::optional<update::PendingUpdate>> pending_update;
  // A download's URL, as serialised, to the destination chosen for it.
  platform::PoisonLock<std::map<std::string, std::filesystem::path>> download_destinations;
  // Each window's hand-offs to the desktop, by window label.
  platform::PoisonLock<std::map<std::string, window::HandoffLimit, std::less<>>> handoff_limits;
};

}  // namespace tevani::core
