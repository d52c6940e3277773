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

// Whether someone is there to answer a privilege prompt.
enum class InstallMode {
  interactive,  // the user asked (the tray)
  unattended,   // the session is ending: only what asks nothing runs
};

// True only when an update was installed; failures are logged and leave the
// update pending, so the user can try again. Unattended, a package that needs
// the package manager stays pending: nothing is run and nothing is logged.
bool install_pending_update(const platform::App& app, InstallMode mode = InstallMode::interactive);

// Whether installing for this kind of build runs the package manager with
// raised privileges.
bool needs_privileges(PackageKind kind);

bool is_debian_package(std::span<const std::uint8_t> bytes);
bool is_rpm_package(std::span<const std::uint8_t> bytes);
bool is_gzip(std::span<const std::uint8_t> bytes);

// Where temporary folders may go, in order: TMPDIR (or /tmp), the user's
// cache folder when known, the program file's own folder.
std::vector<std::filesystem::path> candidate_directories(const std::filesystem::path& program);

// Installs the bytes for a build of this kind.
base::Result<void> install_package(std::span<const std::uint8_t> bytes, PackageKind kind,
                                   const std::filesystem::path& program);

}  // namespace tevani::update
