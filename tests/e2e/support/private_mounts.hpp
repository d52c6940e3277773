// Running a program with some files replaced as the whole system sees them,
// in a private mount namespace of its own: files bound over system paths for
// that process and its children only (needs root, as the tests run).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tevani::e2e {

struct BindMount {
  std::filesystem::path source;
  std::filesystem::path target;  // an existing file or folder
};

// The command line that runs `command` (program first) after the binds:
//   unshare --mount sh -c 'mount --bind A B && ... exec "$@"' ...
// The program keeps the process id of the wrapper, so its pid is the one
// Process reports. A bind that fails ends it with status 125.
std::vector<std::string> with_bind_mounts(const std::vector<BindMount>& binds,
                                          std::vector<std::string> command);

}  // namespace tevani::e2e
