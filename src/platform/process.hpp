// Facts about the running process that the shell needs: its argument list and
// the program file that a restart starts again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tevani::platform {

// The complete argument list, program path first, as the process was started.
std::vector<std::string> process_arguments();

// The file to start again on restart: the AppImage when running from one,
// otherwise the running executable.
Result<std::filesystem::path> program_file();

}  // namespace tevani::platform
