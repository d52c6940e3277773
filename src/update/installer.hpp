// Installing the downloaded update that waits in the shell's state.
#pragma once

#include "platform/app.hpp"

namespace tevani::update {

// True only when an update was installed; failures are logged and leave the
// update pending, so the user can try again.
bool install_pending_update(const platform::App& app);

}  // namespace tevani::update
