/*
 * Writes a whole buffer to a file with raw system calls. errno carries the cause of a failure out
 * of write_all, and write_file turns it into a printable Error.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tevani::base {

std::string system_message(int error) { return std::generic_category().message(error); }

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A zero return sets no errno, and retrying it could loop forever, so it is reported as an I/O
    // error.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(system_message(errno));
  if (!write_all(fd, bytes.data(), bytes.size())) {
    // close may overwrite errno, so the cause is saved first.
    const int cause = errno;
    ::close(fd);
    return fail(system_message(cause));
  }
  if (::close(fd) != 0) return fail(system_message(errno));
  return {};
}

}  // namespace tevani::base
