// The desktop opener: hands URLs to the desktop's default handler and shows
// files in the file manager.
#pragma once

#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace tevani::platform {

// Starts the desktop's default handler for the URL, detached: the shell
// neither waits for it nor watches it. Fails when no handler could be started.
Result<void> open_url(const std::string& url);

// Shows the file selected in the file manager (the FileManager1 service),
// or its folder through the desktop portal. Waits for the answer.
Result<void> reveal_file(const std::filesystem::path& path);

}  // namespace tevani::platform
