// What the updater shares with the tray: the tray's update item, which tells
// the version and later offers the restart, and the verified package waiting
// for that restart or the exit. Created once, with the tray's menu.
#pragma once

#include <optional>
#include <utility>

#include "base/poison_lock.hpp"
#include "platform/tray.hpp"
#include "update/update_record.hpp"

namespace tevani::update {

struct UpdateState {
  explicit UpdateState(platform::MenuItem item) : update_item(std::move(item)) {}

  platform::MenuItem update_item;
  base::PoisonLock<std::optional<PendingUpdate>> pending_update;
};

}  // namespace tevani::update
