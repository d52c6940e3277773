#include "private_mounts.hpp"

namespace tevani::e2e {

std::vector<std::string> with_private_mounts(const std::vector<PrivateMount>& binds,
                                             std::vector<std::string> command) {
  // The paths travel as arguments, never inside the script, so no quoting
  // of theirs can change what runs.
  std::string script;
  for (const auto& mount : binds)
    script += mount.kind == MountKind::bind
                  ? "mount --bind \"$1\" \"$2\" || exit 125; shift 2; "
                  : "mount -t overlay overlay -o \"lowerdir=$1:$2\" \"$2\" || exit 125; shift 2; ";
  script += "exec \"$@\"";
  std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "--propagation", "private",
                                "/bin/sh",          "-c",      script,          "sh"};
  for (const auto& bind : binds) {
    argv.push_back(bind.source.string());
    argv.push_back(bind.target.string());
  }
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace tevani::e2e
