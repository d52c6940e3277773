// The one record of mutable state that the shell's handlers share. Exactly one
// instance exists per process, registered with the application and never
// replaced. No code holds both locks at once.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/poison_lock.hpp"
#include "update/update_record.hpp"

namespace tevani::core {

struct ShellState {
  // A verified package waiting for the user's restart or the exit.
  platform::PoisonLock<std::optional<update::PendingUpdate>> pending_update;
  // A download's URL, as serialised, to the destination chosen for it.
  platform::PoisonLock<std::map<std::string, std::filesystem::path>> download_destinations;
};

}  // namespace tevani::core
