/*
 * Replaces a file by way of a temporary sibling: the bytes are written and synced under a random
 * name, the name is moved over the target, and the folder is synced last. The sibling's name has a
 * fixed shape, which one function builds and another recognises, so a later cleanup can find
 * leftovers. Replacing does not clean up by itself; that is a separate call.
 */
#include "desktop/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "base/files.hpp"

namespace tevani::desktop {
namespace {

constexpr std::string_view partial_infix = ".partial-";
constexpr std::string_view suffix_characters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Building and recognising names share this length; after a change, leftovers with the old length
// no longer match.
constexpr std::size_t suffix_length = 6;
// Names are random; this many taken ones in a row means something else is wrong.
constexpr int name_attempts = 100;

std::string partial_name(std::string_view target_name) {
  thread_local std::mt19937 random{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, suffix_characters.size() - 1);
  std::string name(target_name);
  name += partial_infix;
  for (std::size_t i = 0; i < suffix_length; ++i) name += suffix_characters[pick(random)];
  return name;
}

// Makes the rename itself last across a power cut; the content already has.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool is_partial_write(std::string_view name, std::string_view target_name) {
  // For the target "a.txt" only names of 5 + 9 + 6 = 20 characters pass, which also keeps the
  // substrings below in range.
  if (target_name.empty() ||
      name.size() != target_name.size() + partial_infix.size() + suffix_length)
    return false;
  if (!name.starts_with(target_name) ||
      name.substr(target_name.size(), partial_infix.size()) != partial_infix)
    return false;
  return name.substr(name.size() - suffix_length).find_first_not_of(suffix_characters) ==
         std::string_view::npos;
}

base::Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                mode_t mode) {
  // A bare file name has no parent; the temporary file must share the target's folder, since a
  // rename cannot cross file systems.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const std::string target_name = path.filename().string();
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < name_attempts && fd < 0; ++attempt) {
    temporary = folder / partial_name(target_name);
    // O_EXCL refuses a name already taken, even by a link, and EEXIST leads to another try; other
    // errors end the call.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return base::fail(base::system_message(errno));
  }
  if (fd < 0) return base::fail(base::system_message(EEXIST));
  const bool written = base::write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno.
  const int write_error = errno;
  if (::close(fd) != 0 || !written) {
    const int cause = written ? errno : write_error;
    ::unlink(temporary.c_str());
    return base::fail(base::system_message(cause));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int cause = errno;
    ::unlink(temporary.c_str());
    return base::fail(base::system_message(cause));
  }
  // The new file is already in place, so a failed folder sync is not reported.
  sync_folder(folder);
  return {};
}

void remove_partial_writes(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string target_name = target.filename().string();
  std::error_code error;
  // If the folder cannot be opened, the iterator is already at its end and nothing is removed.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& path = entry.path();
    if (!is_partial_write(path.filename().string(), target_name)) continue;
    // Only a plain file of ours: a link, a folder or another user's file is
    // no leftover of this program's writes.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    ::unlink(path.c_str());
  }
}

}  // namespace tevani::desktop
