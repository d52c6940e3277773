// A later start's side of the single instance: finding the session bus and
// handing this start's command line to the process that owns the name. It
// needs neither the toolkit nor the web engine, so that a later start can
// hand over before loading them.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace tevani::platform {

// The session bus's address, without starting a bus when there is none: a
// program that autolaunches one would make every later start its own "first".
std::optional<std::string> session_bus_address();

// Calls the single-instance method of `bus_name` at `object_path` with this
// process's arguments and working directory, on a connection of its own.
// Success means the owner took the call and this start has nothing left to do.
base::Result<void> forward_start(const std::string& address, const std::string& bus_name,
                                 const std::string& object_path);

}  // namespace tevani::platform
