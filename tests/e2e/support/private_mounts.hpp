// Running a program with some files replaced as the whole system sees them,
// in a private mount namespace of its own: files bound over system paths for
// that process and its children only (needs root, as the tests run).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tevani::e2e {

enum class MountKind {
  bind,     // `source` takes the place of `target`
  overlay,  // the files of the folder `source` show on top of the folder `target`
};

struct PrivateMount {
  std::filesystem::path source;
  std::filesystem::path target;  // an existing file or folder
  MountKind kind = MountKind::bind;
};

// The command line that runs `command` (program first) after the mounts:
//   unshare --mount sh -c 'mount --bind A B && ... exec "$@"' ...
// The program keeps the process id of the wrapper, so its pid is the one
// Process reports. A mount that fails ends it with status 125.
std::vector<std::string> with_private_mounts(const std::vector<PrivateMount>& binds,
                                             std::vector<std::string> command);

}  // namespace tevani::e2e
