// Replacing a file whole: the new content goes to a temporary file beside
// it, reaches the disk, and is renamed over the old one, so that a crash
// leaves the old file or the new one and never a part of either. Whatever
// sits at the path, a symbolic link included, is replaced, never written
// through.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tevani::desktop {

// Whether `name` is one of the temporary files a write of `target_name`
// creates: the target's name, ".partial-" and six ASCII letters or digits.
bool is_partial_write(std::string_view name, std::string_view target_name);

// Writes `bytes` as the new content of `path`, created with these permission
// bits reduced by the file-creation mask. Failures carry the system's message.
base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                mode_t mode);

// Removes what writes of `target` cut short by a crash left beside it: our
// own regular files of exactly that name pattern, nothing else.
void remove_partial_writes(const std::filesystem::path& target);

}  // namespace tevani::desktop
