// Per-user directories of the application, by the XDG base-directory rules:
// a variable counts only when it holds an absolute path, otherwise the
// fallback under the home directory is used. Nothing here creates a directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tevani::core {

enum class UserDir { config, data, local_data, cache, log };

// The inputs of the rules, read from the process once so tests can give their own.
struct DirEnvironment {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_cache_home;
  std::optional<std::string> home;
  std::optional<std::string> passwd_home;  // the user's password-database entry

  static DirEnvironment from_process();
};

// HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir(const DirEnvironment& env);

base::Result<std::filesystem::path> user_dir(UserDir dir, const DirEnvironment& env,
                                             std::string_view app_identifier);

// The same, for the running process and the application's identifier.
base::Result<std::filesystem::path> app_dir(UserDir dir);

}  // namespace tevani::core
