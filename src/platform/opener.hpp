// The desktop opener: hands URLs to the desktop's default handler and shows
// files in the file manager.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "base/url.hpp"

namespace tevani::platform {

// Whether the desktop is ever asked to open the URL: web, mail and telephone
// addresses only. Any other scheme would run a local file or whatever program
// claims the scheme, with arguments a page chose.
bool desktop_opens(const base::Url& url);

// Starts the desktop's default handler for the URL, detached: the shell
// neither waits for it nor watches it. Fails, starting nothing, when the text
// is no URL or one the desktop is not asked to open (see desktop_opens), and
// when no handler could be started.
base::Result<void> open_url(const std::string& url);

// Shows the file selected in the file manager (the FileManager1 service),
// or its folder through the desktop portal. Waits for the answer.
base::Result<void> reveal_file(const std::filesystem::path& path);

}  // namespace tevani::platform
