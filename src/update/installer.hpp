// Installing the downloaded update that waits in the shell's state: the
// program file replaced in place (AppImage and unpackaged builds), or the
// package handed to the system's package manager (Debian and RPM builds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/app.hpp"
#include "update/feed.hpp"

namespace tevani::update {

// True only when an update was installed; failures are logged and leave the
// update pending, so the user can try again.
bool install_pending_update(const platform::App& app);

bool is_debian_package(std::span<const std::uint8_t> bytes);
bool is_rpm_package(std::span<const std::uint8_t> bytes);
bool is_gzip(std::span<const std::uint8_t> bytes);

// Where temporary folders may go, in order: TMPDIR (or /tmp), the user's
// cache folder when known, the program file's own folder.
std::vector<std::filesystem::path> candidate_directories(const std::filesystem::path& program);

// Installs the bytes for a build of this kind.
platform::Result<void> install_package(std::span<const std::uint8_t> bytes, PackageKind kind,
                                       const std::filesystem::path& program);

}  // namespace tevani::update
