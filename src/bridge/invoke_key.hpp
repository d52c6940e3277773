// The run's invoke key: drawn once at start-up and embedded in the bridge
// script, so that calls from scripts that were not given it are discarded.
#pragma once

#include <string>
#include <string_view>

namespace tevani::bridge {

// 16 bytes from the system's secure random source, Z85-encoded (20 characters).
// Aborts the process when no secure random source is available.
std::string new_invoke_key();

// Compares in time independent of where the keys differ (the length is not secret).
bool same_key(std::string_view a, std::string_view b);

}  // namespace tevani::bridge
