// Starting a program and waiting for it, for the installer's privilege
// prompts and package managers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tevani::platform {

struct ProcessOptions {
  std::optional<std::string> input;  // written to its standard input, which is then closed
  bool capture_output = false;       // standard output kept, standard error discarded
};

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;
};

// Fails when the program cannot be started or waited for.
Result<ProcessResult> run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tevani::platform
