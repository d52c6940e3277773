// The record of update failures: a line on standard error, and the same
// message appended to updater.log in the log directory for support requests.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tevani::update {

// Never fails towards its caller; the standard-error line is written first,
// so it appears even when the file cannot be written.
void log_update_error(std::string_view message);

// The same, with the log directory given (nothing is written to a file
// when there is none).
void log_update_error(std::string_view message,
                      const std::optional<std::filesystem::path>& log_dir);

}  // namespace tevani::update
