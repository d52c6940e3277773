/*
 * Reads the process's own argument list and executable path from Linux's /proc, preferring the
 * APPIMAGE variable for the path.
 */
#include "platform/process.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tevani::platform {

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends in a NUL: "a\0\0b\0" gives "a", "" and "b", so empty arguments survive.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    // Text without a closing NUL still counts as the last argument.
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

Result<std::filesystem::path> program_file() {
  // An empty variable counts as unset.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0')
    return std::filesystem::path(appimage);
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  return path;
}

}  // namespace tevani::platform
