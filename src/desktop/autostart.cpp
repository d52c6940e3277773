#include "desktop/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "core/dirs.hpp"
#include "core/identity.hpp"
#include "desktop/replace_file.hpp"

namespace tevani::desktop {
namespace {

constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos;
}

// The escapes every desktop-entry string value takes, applied after quoting.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
  std::string quoted;
  if (needs_quotes(argument)) {
    quoted += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = argument;
  }
  std::string out;
  for (char c : escape_value(quoted)) {
    out += c;
    if (c == '%') out += '%';  // a lone % would start a field code
  }
  return out;
}

std::string autostart_entry(const AutostartSettings& settings) {
  std::string exec = exec_argument(settings.executable.string());
  for (const auto& argument : settings.arguments) exec += " " + argument;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         settings.app_name +
         "\n"
         "Comment=" +
         settings.app_name +
         " startup script\n"
         "Exec=" +
         exec +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false";
}

std::filesystem::path autostart_path(const std::filesystem::path& home, std::string_view app_name) {
  return home / ".config" / "autostart" / (std::string(app_name) + ".desktop");
}

base::Result<std::filesystem::path> autostart_executable(
    const base::Result<base::ProgramFile>& program) {
  if (!program) return std::unexpected(program.error());
  // The entry is UTF-8 text: an AppImage path that is not gives way to the
  // executable inside the image, which still starts the same release.
  if (!program->appimage || base::is_utf8(program->path.string())) return program->path;
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::fail("cannot find the running program: " + error.message());
  return path;
}

base::Result<std::filesystem::path> LaunchAtLogin::entry_path() const {
  if (!home_) return base::fail("Failed to find home directory");
  return autostart_path(*home_, settings_.app_name);
}

base::Result<bool> LaunchAtLogin::is_enabled() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // Anything that stops us inspecting the entry reads as off.
  return std::filesystem::exists(*path, error) && !error;
}

base::Result<void> LaunchAtLogin::enable() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  const std::string content = autostart_entry(settings_);
  std::error_code error;
  const auto folder = path->parent_path();
  if (!std::filesystem::exists(folder, error) || error) {
    error.clear();
    std::filesystem::create_directories(folder, error);
    if (error && error != std::errc::file_exists) return base::fail(error.message());
  }
  // A crash mid-write leaves the old entry or the new one; a link at the
  // entry's path is replaced by the entry, its target left alone.
  remove_partial_writes(*path);
  return replace_file(*path, content, 0666);
}

base::Result<void> LaunchAtLogin::disable() const {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  (void)std::filesystem::symlink_status(*path, error);
  if (error) return {};  // nothing there to remove
  if (!std::filesystem::remove(*path, error) && error) return base::fail(error.message());
  return {};
}

namespace {

class LaunchAtLoginFacility : public platform::Facility {
 public:
  explicit LaunchAtLoginFacility(std::vector<std::string> arguments)
      : arguments_(std::move(arguments)) {}
  std::string_view name() const override { return "launch at login"; }
  base::Result<void> initialise(platform::App& app) override {
    // The program file as captured at start-up: an AppImage only when the
    // process really runs from it, so a stray APPIMAGE never names the entry.
    auto executable = autostart_executable(base::program_file());
    if (!executable) return std::unexpected(executable.error());
    app.manage(std::make_shared<LaunchAtLogin>(
        AutostartSettings{core::product_name, *executable, arguments_},
        core::home_dir(core::DirEnvironment::from_process())));
    return {};
  }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<platform::Facility> launch_at_login_facility(std::vector<std::string> arguments) {
  return std::make_unique<LaunchAtLoginFacility>(std::move(arguments));
}

}  // namespace tevani::desktop
