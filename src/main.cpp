// The program. Loading the toolkit and the web engine is most of what a start
// costs before it can do anything, and a later start only has to hand its
// command line to the running shell: so it does that first, and only a start
// that finds no running shell loads the shell's library and runs it.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/process.hpp"
#include "core/identity.hpp"
#include "desktop/single_instance.hpp"
#include "platform/instance_handover.hpp"

#ifndef TEVANI_SHELL_LIBRARY
#error "TEVANI_SHELL_LIBRARY names the shell's library file"
#endif

namespace {

// Beside the web-process folder, at the same relative place in the build
// tree and in every installed form; a folder of its own, since a library
// right below /usr/lib/<name> makes packaging tools add ldconfig calls.
constexpr const char* shell_folder = "../lib/tevani/shell";
// Fatal start-up errors end the process with this status, as in the shell.
constexpr int fatal_status = 101;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  tevani::base::end_process(fatal_status);
}

}  // namespace

int main() {
  using namespace tevani;
  if (auto address = platform::session_bus_address()) {
    const std::string name = desktop::single_instance_bus_name(core::identifier);
    // Any failure (no shell running, one that is just ending, a bus that
    // refuses) leaves the decision to the shell, which claims the name itself.
    if (platform::forward_start(*address, name, desktop::single_instance_object_path(name)))
      base::end_process(0);
  }
  auto executable = base::executable_file();
  if (!executable) fail("cannot find the running program: " + executable.error().message);
  const std::filesystem::path library =
      executable->parent_path() / shell_folder / TEVANI_SHELL_LIBRARY;
  void* shell = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (shell == nullptr) fail(std::string("cannot load the shell: ") + dlerror());
  using Entry = void (*)();
  auto* run = reinterpret_cast<Entry>(dlsym(shell, "tevani_shell_main"));
  if (run == nullptr) fail(std::string("cannot load the shell: ") + dlerror());
  run();
  return fatal_status;  // never reached: the shell ends the process
}
