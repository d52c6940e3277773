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

#include "base/files.hpp"
#include "base/text.hpp"
#include "core/dirs.hpp"
#include "platform/subprocess.hpp"
#include "update/check.hpp"
#include "update/update_log.hpp"
#include "update/update_state.hpp"

namespace tevani::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* backup_name = "current_app.AppImage";
constexpr const char* package_name = "package.rpm";

using base::system_message;

// Removes a temporary folder and what is left in it, whatever happens.
struct TemporaryFolder {
  fs::path path;
  ~TemporaryFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

base::Result<fs::path> make_folder(const fs::path& parent, const char* prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return base::fail(system_message(errno));
  return fs::path(pattern);
}

base::Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                              mode_t mode) {
  return base::write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, mode);
}

// The first entry with the extension "AppImage", written to `fd`; its own
// permission bits, or nothing when the archive has none.
base::Result<std::optional<mode_t>> unpack_appimage(std::span<const std::uint8_t> bytes, int fd) {
  struct Reader {
    archive* handle = archive_read_new();
    ~Reader() { archive_read_free(handle); }
  } reader;
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  if (archive_read_open_memory(reader.handle, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return base::fail(archive_error_string(reader.handle) ? archive_error_string(reader.handle)
                                                          : "unreadable archive");
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return std::optional<mode_t>();
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;  // an entry that cannot be read
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG ||
        fs::path(name).extension() != ".AppImage")
      continue;
    // Written by us to the file we chose: the entry's name never decides where.
    std::array<std::uint8_t, std::size_t{64} * 1024> buffer;
    while (true) {
      const la_ssize_t n = archive_read_data(reader.handle, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0)
        return base::fail(archive_error_string(reader.handle) ? archive_error_string(reader.handle)
                                                              : "unreadable entry");
      if (!base::write_all(fd, buffer.data(), static_cast<std::size_t>(n)))
        return base::fail(system_message(errno));
    }
    return std::optional<mode_t>(archive_entry_perm(entry));
  }
}

// Flushes a folder's entries, a rename in it above all, to disk.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The new program, written beside the old one under a name of its own; it is
// removed again unless it has taken the program's place.
struct StagedProgram {
  fs::path path;
  int fd = -1;
  ~StagedProgram() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// A second name for the program file inside `folder`: a hard link, or a copy
// where the file system or its owner allows no link.
base::Result<void> keep_backup(const fs::path& program, const fs::path& backup) {
  if (::link(program.c_str(), backup.c_str()) == 0) return {};
  std::error_code error;
  if (!fs::copy_file(program, backup, error)) return base::fail(error.message());
  return {};
}

constexpr std::string_view staged_infix = ".new-";
constexpr std::size_t staged_suffix_length = 6;  // what mkostemp puts in place of XXXXXX

// Whether `name` is what staging the program `program_name` creates:
// ".", the program's name, ".new-" and six ASCII letters or digits.
bool is_staged_name(std::string_view name, std::string_view program_name) {
  if (name.size() != 1 + program_name.size() + staged_infix.size() + staged_suffix_length ||
      !name.starts_with('.') || name.substr(1, program_name.size()) != program_name ||
      name.substr(1 + program_name.size(), staged_infix.size()) != staged_infix)
    return false;
  return std::ranges::all_of(name.substr(name.size() - staged_suffix_length), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

// An install killed half-way leaves its staged file beside the program, as
// large as a program; the next install takes it away. Only our own regular
// files of exactly that name go, never a link or a user's file.
void remove_staged_leftovers(const fs::path& program) {
  const std::string program_name = program.filename().string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(program.parent_path(), error)) {
    const fs::path& path = entry.path();
    if (!is_staged_name(path.filename().string(), program_name)) continue;
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    ::unlink(path.c_str());
  }
}

// Writes the new program beside the old one, flushes it to disk with its
// permission bits and renames it over the old one: at every moment the
// program's path holds one complete program, the old or the new.
base::Result<void> put_in_place(std::span<const std::uint8_t> bytes, const fs::path& program,
                                mode_t mode) {
  remove_staged_leftovers(program);
  StagedProgram staged;
  std::string name = (program.parent_path() /
                      ("." + program.filename().string() + std::string(staged_infix) + "XXXXXX"))
                         .string();
  staged.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (staged.fd < 0) return base::fail(system_message(errno));
  staged.path = name;
  if (is_gzip(bytes)) {
    auto unpacked = unpack_appimage(bytes, staged.fd);
    if (!unpacked) return std::unexpected(unpacked.error());
    if (!*unpacked) return base::fail("binary for the current target not found in the archive");
    mode = **unpacked;  // an archive's program keeps its own bits
  } else if (!base::write_all(staged.fd, bytes.data(), bytes.size())) {
    return base::fail(system_message(errno));
  }
  if (::fchmod(staged.fd, mode) != 0 || ::fsync(staged.fd) != 0)
    return base::fail(system_message(errno));
  const int closed = ::close(std::exchange(staged.fd, -1));
  if (closed != 0) return base::fail(system_message(errno));
  if (::rename(staged.path.c_str(), program.c_str()) != 0) return base::fail(system_message(errno));
  staged.path.clear();
  // The new program is in place; a flush that fails can at worst bring the
  // complete old one back after a power cut.
  sync_folder(program.parent_path());
  return {};
}

// Replaces the program file in place, keeping a backup until the new file is whole.
base::Result<void> replace_program(std::span<const std::uint8_t> bytes, const fs::path& program) {
  struct stat program_info{};
  if (::stat(program.c_str(), &program_info) != 0) return base::fail(system_message(errno));
  for (const auto& candidate : candidate_directories(program)) {
    auto made = make_folder(candidate, "tevani-update-");
    if (!made) return std::unexpected(made.error());
    // Removed, backup and all, once the outcome is known: the program's path
    // never lacks a complete program, so nothing is ever restored from it.
    TemporaryFolder folder{*made};
    struct stat folder_info{};
    if (::stat(folder.path.c_str(), &folder_info) != 0) return base::fail(system_message(errno));
    if (folder_info.st_dev != program_info.st_dev) continue;  // the folder goes with `folder`
    if (::chmod(folder.path.c_str(), 0700) != 0) return base::fail(system_message(errno));
    struct stat current{};
    if (::stat(program.c_str(), &current) != 0) return base::fail(system_message(errno));
    if (auto kept = keep_backup(program, folder.path / backup_name); !kept) return kept;
    return put_in_place(bytes, program, current.st_mode & 07777);
  }
  return base::fail("temp directory is not on the same mount point as the AppImage");
}

// The programs the installation runs come from these folders only: a
// program of the same name earlier on the user's PATH is never run with
// the user's password or raised privileges.
constexpr std::array<const char*, 4> system_folders{"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

std::optional<std::string> system_program(std::string_view name) {
  for (const char* folder : system_folders) {
    std::string path = std::string(folder) + "/" + std::string(name);
    struct stat info{};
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
  ~Password() { base::wipe_text(text); }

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
    base::wipe_text(answer->output);
    if (given) return true;
  }
  return false;
}

base::Result<void> run_package_manager(std::span<const std::uint8_t> bytes,
                                       std::string_view command_name, const std::string& option,
                                       const fs::path& program) {
  const auto command = system_program(command_name);
  if (!command) return base::fail(not_found(command_name));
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
  if (package.empty()) return base::fail("failed to create temporary directory");

  if (auto pkexec = system_program("pkexec")) {
    if (auto prompted = platform::run_process({*pkexec, *command, option, package.string()});
        prompted && prompted->exit_status == 0)
      return {};
  }
  const auto sudo = system_program("sudo");
  if (!sudo) return base::fail(not_found("sudo"));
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
  if (last->exit_status != 0) return base::fail("Failed to install package");
  return {};
}

}  // namespace

bool is_debian_package(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view signature = "!<arch>\ndebian-binary";
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool is_rpm_package(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 97 && bytes[0] == 0xED && bytes[1] == 0xAB && bytes[2] == 0xEE &&
         bytes[3] == 0xDB;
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

base::Result<void> install_package(std::span<const std::uint8_t> bytes, PackageKind kind,
                                   const fs::path& program) {
  switch (kind) {
    case PackageKind::deb:
      if (!is_debian_package(bytes)) return base::fail("invalid updater binary format");
      return run_package_manager(bytes, "dpkg", "-i", program);
    case PackageKind::rpm:
      if (!is_rpm_package(bytes)) return base::fail("invalid updater binary format");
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
  auto* state = app.try_state<UpdateState>();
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
    log_update_error("could not install " + update.record.version + ": " +
                     installed.error().message);
    return false;
  }
  (*pending)->reset();
  return true;
}

}  // namespace tevani::update
