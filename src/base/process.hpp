// Facts about the running process that the shell needs: its argument list,
// the program file that a restart starts again, the environment that the
// programs it starts get, and how the process ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tevani::base {

// The complete argument list, program path first, as the process was started.
std::vector<std::string> process_arguments();

// What a run of an AppImage's runtime leaves in the environment, and what
// the process knows of itself.
struct ProgramFacts {
  std::optional<std::string> appimage;  // APPIMAGE
  std::optional<std::string> appdir;    // APPDIR, resolved
  std::filesystem::path executable;     // the running executable, resolved
  bool appimage_is_regular_file = false;
};

struct ProgramFile {
  std::filesystem::path path;
  bool appimage = false;  // the path is the AppImage the process runs from
};

// The AppImage only when APPIMAGE is an absolute path to a regular file and
// the executable lies inside the mounted image (APPDIR): a variable inherited
// from some other AppImage must never decide which file an update replaces.
// Otherwise the running executable.
ProgramFile choose_program_file(const ProgramFacts& facts);

// Captures the executable's path, the arguments and the AppImage facts once;
// the first call should come first thing at start-up, before a package
// manager can replace the executable (its link then reads "... (deleted)").
void capture_start_facts();

// The file to start again on restart and to replace on update, as captured.
Result<ProgramFile> program_file();
// The running executable as captured (inside the mounted image, for an
// AppImage): the shell's other installed files are found from it.
Result<std::filesystem::path> executable_file();
// The arguments as the process was started, program path first, as captured.
const std::vector<std::string>& start_arguments();

// Sets a variable that the shell's own libraries read, unless the user has
// set it already. Only a variable set here stays out of the programs the
// shell starts, which get the user's environment as it was.
void set_own_variable(const char* name, const std::string& value);
// The names set through set_own_variable.
std::vector<std::string> own_variables();
// The process's environment less the shell's own variables ("NAME=value").
std::vector<std::string> child_environment();

// Ends the process at once with this status: standard streams flushed, no
// destructors or exit handlers run, so threads still at work never meet
// torn-down state. Whatever must be saved is saved before.
[[noreturn]] void end_process(int status);

}  // namespace tevani::base
