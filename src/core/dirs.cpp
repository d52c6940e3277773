/*
 * Works out the application's per-user directories as paths. app_dir takes a fresh snapshot of the
 * environment and the password database on each call, and user_dir decides from that snapshot
 * alone. It picks a variable and a fallback, lets base_dir settle the base, then appends the
 * identifier.
 */
#include "core/dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/identity.hpp"

namespace tevani::core {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> read_passwd_home() {
  // sysconf gives -1 when it has no size to suggest, hence the fixed fallback.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a zero result and a null found, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0')
    return std::nullopt;
  // pw_dir points into buffer, so the text is copied out before buffer is destroyed.
  return std::string(found->pw_dir);
}

base::Result<std::filesystem::path> base_dir(const std::optional<std::string>& variable,
                                             const char* fallback, const DirEnvironment& env) {
  // An empty or relative value is passed over: XDG_CONFIG_HOME "conf" with HOME "/home/u" gives
  // "/home/u/.config".
  if (variable && std::filesystem::path(*variable).is_absolute())
    return std::filesystem::path(*variable);
  auto home = home_dir(env);
  if (!home) return base::fail("unknown path");
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir(const DirEnvironment& env) {
  if (env.home && !env.home->empty()) return std::filesystem::path(*env.home);
  if (env.passwd_home && !env.passwd_home->empty()) return std::filesystem::path(*env.passwd_home);
  return std::nullopt;
}

DirEnvironment DirEnvironment::from_process() {
  // These go in by position and share one type, so their order must match the struct's fields.
  return {env("XDG_CONFIG_HOME"), env("XDG_DATA_HOME"), env("XDG_CACHE_HOME"), env("HOME"),
          read_passwd_home()};
}

base::Result<std::filesystem::path> user_dir(UserDir dir, const DirEnvironment& env,
                                             std::string_view app_identifier) {
  base::Result<std::filesystem::path> base;
  switch (dir) {
    case UserDir::config:
      base = base_dir(env.xdg_config_home, ".config", env);
      break;
    case UserDir::data:
    case UserDir::local_data:
    case UserDir::log:
      base = base_dir(env.xdg_data_home, ".local/share", env);
      break;
    case UserDir::cache:
      base = base_dir(env.xdg_cache_home, ".cache", env);
      break;
  }
  if (!base) return base;
  // The identifier must be relative, because appending an absolute path would replace the base.
  auto path = *base / app_identifier;
  if (dir == UserDir::log) path /= "logs";
  return path;
}

base::Result<std::filesystem::path> app_dir(UserDir dir) {
  return user_dir(dir, DirEnvironment::from_process(), identifier);
}

}  // namespace tevani::core
