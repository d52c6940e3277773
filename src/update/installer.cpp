#include "update/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/dirs.hpp"
#include "core/shell_state.hpp"
#include "platform/files.hpp"
#include "platform/subprocess.hpp"
#include "platform/text.hpp"
#include "update/check.hpp"
#include "update/update_log.hpp"

namespace tevani::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* backup_name = "current_app.AppImage";
constexpr const char* package_name = "package.rpm";

using platform::system_message;

// Removes a temporary folder and what is left in it, whatever happens.
struct TemporaryFolder {
  fs::path path;
  ~TemporaryFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

platform::Result<fs::path> make_folder(const fs::path& parent, const char* prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return platform::fail(system_message(errno));
  return fs::path(pattern);
}

platform::Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  return platform::write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, mode);
}

// The first entry with the extension "AppImage", unpacked to `target` with
// its own permission bits. Nothing when the archive has none.
platform::Result<bool> unpack_appimage(std::span<const std::uint8_t> bytes, const fs::path& target) {
  struct Reader {
    archive* handle = archive_read_new();
    ~Reader() { archive_read_free(handle); }
  } reader;
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  if (archive_read_open_memory(reader.handle, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return platform::fail(archive_error_string(reader.handle) ? archive_error_string(reader.handle) : "unreadable archive");
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return false;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;  // an entry that cannot be read
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG || fs::path(name).extension() != ".AppImage")
      continue;
    // Written by us to the chosen path: the entry's name never decides where.
    const mode_t mode = archive_entry_perm(entry);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return platform::fail(system_message(errno));
    std::array<std::uint8_t, std::size_t{64} * 1024> buffer;
    while (true) {
      const la_ssize_t n = archive_read_data(reader.handle, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        const std::string why = archive_error_string(reader.handle) ? archive_error_string(reader.handle) : "unreadable entry";
        ::close(fd);
        ::unlink(target.c_str());
        return platform::fail(why);
      }
      if (!platform::write_all(fd, buffer.data(), static_cast<std::size_t>(n))) {
        const int cause = errno;
        ::close(fd);
        ::unlink(target.c_str());
        return platform::fail(system_message(cause));
      }
    }
    ::fchmod(fd, mode);  // whatever the file-creation mask took away
    if (::close(fd) != 0) return platform::fail(system_message(errno));
    return true;
  }
}

// Replaces the program file in place, keeping a backup until the new file is whole.
platform::Result<void> replace_program(std::span<const std::uint8_t> bytes, const fs::path& program) {
  struct stat program_info {};
  if (::stat(program.c_str(), &program_info) != 0) return platform::fail(system_message(errno));
  for (const auto& candidate : candidate_directories(program)) {
    auto made = make_folder(candidate, "tevani-update-");
    if (!made) return std::unexpected(made.error());
    TemporaryFolder folder{*made};
    struct stat folder_info {};
    if (::stat(folder.path.c_str(), &folder_info) != 0) return platform::fail(system_message(errno));
    if (folder_info.st_dev != program_info.st_dev) continue;  // the folder goes with `folder`
    if (::chmod(folder.path.c_str(), 0700) != 0) return platform::fail(system_message(errno));
    struct stat current {};
    if (::stat(program.c_str(), &current) != 0) return platform::fail(system_message(errno));
    const mode_t mode = current.st_mode & 07777;
    const fs::path backup = folder.path / backup_name;
    if (::rename(program.c_str(), backup.c_str()) != 0) return platform::fail(system_message(errno));
    auto put_back = [&](const std::string& why) -> platform::Result<void> {
      if (::rename(backup.c_str(), program.c_str()) != 0) return platform::fail(system_message(errno));
      return platform::fail(why);
    };
    if (is_gzip(bytes)) {
      auto unpacked = unpack_appimage(bytes, program);
      if (!unpacked) return put_back(unpacked.error().message);
      if (!*unpacked) return put_back("binary for the current target not found in the archive");
      return {};
    }
    auto written = write_file(program, bytes, mode);
    if (!written) {
      ::unlink(program.c_str());
      return put_back(written.error().message);
    }
    if (::chmod(program.c_str(), mode) != 0) {
      const std::string why = system_message(errno);
      ::unlink(program.c_str());
      return put_back(why);
    }
    return {};
  }
  return platform::fail("temp directory is not on the same mount point as the AppImage");
}

// The programs the installation runs come from these folders only: a
// program of the same name earlier on the user's PATH is never run with
// the user's password or raised privileges.
constexpr std::array<const char*, 4> system_folders{"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

std::optional<std::string> system_program(std::string_view name) {
  for (const char* folder : system_folders) {
    std::string path = std::string(folder) + "/" + std::string(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return std::nullopt;
}

std::string not_found(std::string_view name) {
  return "cannot find " + std::string(name) + " in /usr/bin, /bin, /usr/sbin or /sbin";
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A typed password, with room for the line feed sudo reads after it. Kept
// in one heap buffer that is never moved or grown, and wiped when it goes.
struct Password {
  std::string text;
  Password() = default;
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  ~Password() { platform::wipe_text(text); }

  void take(std::string_view typed) {
    // Past the in-object capacity, so the bytes never sit in the object itself.
    text.reserve(std::max<std::size_t>(typed.size() + 1, 64));
    text.assign(typed);
  }
};

// The user's password from a graphical prompt, when one is installed and answered.
bool ask_password(Password& password) {
  const std::vector<std::vector<std::string>> prompts{
      {"zenity", "--password", "--title=Authentication Required",
       "--text=Enter your password to install the update:"},
      {"kdialog", "--password", "Enter your password to install the update:"}};
  for (auto prompt : prompts) {
    auto program = system_program(prompt.front());
    if (!program) continue;
    prompt.front() = *program;
    auto answer = platform::run_process(prompt, {std::nullopt, true});
    if (!answer) continue;
    const bool given = answer->exit_status == 0;
    if (given) password.take(trimmed(answer->output));
    platform::wipe_text(answer->output);
    if (given) return true;
  }
  return false;
}

platform::Result<void> run_package_manager(std::span<const std::uint8_t> bytes,
                                           std::string_view command_name, const std::string& option,
                                           const fs::path& program) {
  const auto command = system_program(command_name);
  if (!command) return platform::fail(not_found(command_name));
  TemporaryFolder folder;
  fs::path package;
  for (const auto& candidate : candidate_directories(program)) {
    auto made = make_folder(candidate, "tevani-package-");
    if (!made) continue;
    TemporaryFolder attempt{*made};
    if (!write_file(attempt.path / package_name, bytes, 0644)) continue;
    folder.path = std::exchange(attempt.path, fs::path());
    package = folder.path / package_name;
    break;
  }
  if (package.empty()) return platform::fail("failed to create temporary directory");

  if (auto pkexec = system_program("pkexec")) {
    if (auto prompted = platform::run_process({*pkexec, *command, option, package.string()});
        prompted && prompted->exit_status == 0)
      return {};
  }
  const auto sudo = system_program("sudo");
  if (!sudo) return platform::fail(not_found("sudo"));
  if (Password password; ask_password(password)) {
    // The password goes to sudo's standard input only, never into an argument or a log.
    password.text.push_back('\n');
    auto with_password = platform::run_process({*sudo, "-S", *command, option, package.string()},
                                               {std::string_view(password.text), true});
    if (!with_password) return std::unexpected(with_password.error());
    if (with_password->exit_status == 0) return {};
  }
  auto last = platform::run_process({*sudo, *command, option, package.string()});
  if (!last) return std::unexpected(last.error());
  if (last->exit_status != 0) return platform::fail("Failed to install package");
  return {};
}

}  // namespace

bool is_debian_package(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view signature = "!<arch>\ndebian-binary";
  return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool is_rpm_package(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 97 && bytes[0] == 0xED && bytes[1] == 0xAB && bytes[2] == 0xEE && bytes[3] == 0xDB;
}

bool is_gzip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08;
}

std::vector<fs::path> candidate_directories(const fs::path& program) {
  std::vector<fs::path> folders;
  const char* tmpdir = std::getenv("TMPDIR");
  folders.emplace_back(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  auto env = core::DirEnvironment::from_process();
  if (env.xdg_cache_home && fs::path(*env.xdg_cache_home).is_absolute())
    folders.emplace_back(*env.xdg_cache_home);
  else if (auto home = core::home_dir(env))
    folders.push_back(*home / ".cache");
  folders.push_back(program.parent_path());
  return folders;
}

platform::Result<void> install_package(std::span<const std::uint8_t> bytes, PackageKind kind, const fs::path& program) {
  switch (kind) {
    case PackageKind::deb:
      if (!is_debian_package(bytes)) return platform::fail("invalid updater binary format");
      return run_package_manager(bytes, "dpkg", "-i", program);
    case PackageKind::rpm:
      if (!is_rpm_package(bytes)) return platform::fail("invalid updater binary format");
      return run_package_manager(bytes, "rpm", "-U", program);
    case PackageKind::appimage:
    case PackageKind::unknown:
      break;
  }
  return replace_program(bytes, program);
}

bool needs_privileges(PackageKind kind) {
  return kind == PackageKind::deb || kind == PackageKind::rpm;
}

bool install_pending_update(const platform::App& app, InstallMode mode) {
  auto* state = app.try_state<core::ShellState>();
  if (state == nullptr) return false;
  const auto* settings = app.try_state<const UpdateSettings>();
  const PackageKind kind = settings != nullptr ? settings->package_kind : PackageKind::unknown;
  // A prompt nobody answers would hold up the end of the session; the update
  // is found again at the next start.
  if (mode == InstallMode::unattended && needs_privileges(kind)) return false;
  // Held for the whole installation, prompts included: the watcher only ever
  // takes it for an instant.
  auto pending = state->pending_update.lock();
  if (!pending || !**pending) return false;
  const PendingUpdate& update = ***pending;
  auto installed = install_package(update.package, kind, update.record.program_path);
  if (!installed) {
    log_update_error("could not install " + update.record.version + ": " + installed.error().message);
    return false;
  }
  (*pending)->reset();
  return true;
}

}  // namespace tevani::update
