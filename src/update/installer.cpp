#include "update/installer.hpp"

#include "core/shell_state.hpp"

namespace tevani::update {

bool install_pending_update(const platform::App& app) {
  auto* state = app.try_state<core::ShellState>();
  if (state == nullptr) return false;
  auto pending = state->pending_update.lock();
  if (!pending || !**pending) return false;
  // No installer exists yet for any package kind: the update stays pending.
  return false;
}

}  // namespace tevani::update
