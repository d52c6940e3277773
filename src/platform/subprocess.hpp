// Starting a program and waiting for it, for the installer's privilege
// prompts and package managers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tevani::platform {

struct ProcessOptions {
  // Written to its standard input, which is then closed. Not copied: a
  // password stays in the caller's buffer, which the caller wipes.
  std::optional<std::string_view> input;
  bool capture_output = false;  // standard output kept, standard error discarded
};

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  // Read straight into this buffer: no other copy of it is left in memory,
  // so wiping it (wipe_text) wipes what the program printed.
  std::string output;
};

// Fails when the program cannot be started or waited for. The program gets
// the shell's environment less the shell's own switches (child_environment).
base::Result<ProcessResult> run_process(const std::vector<std::string>& argv,
                                        const ProcessOptions& options = {});

}  // namespace tevani::platform
