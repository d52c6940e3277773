// Writing whole files with the system's own calls, so that every failure
// comes back as the operating system's message.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tevani::base {

// Writes everything, retrying short writes; false with errno set on failure.
bool write_all(int fd, const void* data, std::size_t size);

// Creates the file (or truncates it) with these permission bits, reduced by
// the file-creation mask, and writes the bytes.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The operating system's message for an errno value.
std::string system_message(int error);

}  // namespace tevani::base
