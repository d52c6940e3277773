/*
 * Reports an update failure on standard error, then appends it to a log file with the time in
 * whole seconds in front. The one-argument form looks up the directory and hands over to the
 * other, passing none when the lookup fails.
 */
#include "update/update_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "core/dirs.hpp"

namespace tevani::update {

void log_update_error(std::string_view message,
                      const std::optional<std::filesystem::path>& log_dir) {
  const std::string line = "[updater] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (!log_dir) return;
  std::error_code ignored;
  // A failure here is not looked at: without the directory, the open below fails and the function
  // returns.
  std::filesystem::create_directories(*log_dir, ignored);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count, which is recorded as 0.
  const long long seconds =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  // One write of the whole record, so records of two writers never interleave.
  const std::string record = std::to_string(seconds) + " " + std::string(message) + "\n";
  const auto file = *log_dir / "updater.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)base::write_all(fd, record.data(), record.size());
  ::close(fd);
}

void log_update_error(std::string_view message) {
  auto dir = core::app_dir(core::UserDir::log);
  log_update_error(message, dir ? std::optional(*dir) : std::nullopt);
}

}  // namespace tevani::update
