#include "private_mounts.hpp"

namespace tevani::e2e {

std::vector<std::string> with_bind_mounts(const std::vector<BindMount>& binds,
                                          std::vector<std::string> command) {
  // The paths travel as arguments, never inside the script, so no quoting
  // of theirs can change what runs.
  std::string script;
  for (std::size_t i = 0; i < binds.size(); ++i)
    script += "mount --bind \"$1\" \"$2\" || exit 125; shift 2; ";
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
