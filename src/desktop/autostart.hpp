// Launch at login: one desktop entry in the user's autostart folder that
// starts the shell hidden. Whether it is on is always read back from the
// file system; nothing else is remembered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/process.hpp"
#include "platform/app.hpp"

namespace tevani::desktop {

struct AutostartSettings {
  std::string app_name;              // names the entry and its file
  std::filesystem::path executable;  // what the entry starts
  std::vector<std::string> arguments;
};

// One argument of an Exec line: unchanged without reserved characters,
// otherwise double-quoted with its ", `, $ and \ escaped; then the value
// escapes of a desktop-entry string (a backslash doubled) and "%" as "%%".
std::string exec_argument(std::string_view argument);

// The entry's eight lines, joined by line feeds, none after the last.
std::string autostart_entry(const AutostartSettings& settings);

// Where the entry lives: <home>/.config/autostart/<name>.desktop. The
// location follows the home directory only, whatever XDG_CONFIG_HOME says.
std::filesystem::path autostart_path(const std::filesystem::path& home, std::string_view app_name);

// The executable an entry should start: the program file captured at
// start-up, except an AppImage path that is not valid UTF-8, for which the
// running executable serves.
base::Result<std::filesystem::path> autostart_executable(
    const base::Result<base::ProgramFile>& program);

class LaunchAtLogin {
 public:
  // `home` is empty when the home directory cannot be determined.
  LaunchAtLogin(AutostartSettings settings, std::optional<std::filesystem::path> home)
      : settings_(std::move(settings)), home_(std::move(home)) {}

  base::Result<bool> is_enabled() const;
  base::Result<void> enable() const;
  base::Result<void> disable() const;

 private:
  base::Result<std::filesystem::path> entry_path() const;
  AutostartSettings settings_;
  std::optional<std::filesystem::path> home_;
};

// The facility that sets the service up at start-up and registers it as
// managed state; it fails when the running program cannot be found.
std::unique_ptr<platform::Facility> launch_at_login_facility(std::vector<std::string> arguments);

}  // namespace tevani::desktop
