/*
 * Takes one snapshot of how the process was started and builds the environment for child programs.
 * start_facts reads the arguments, the executable's link and the AppImage variables on first use
 * and keeps them, so program_file, executable_file and start_arguments agree for the rest of the
 * run. Separately, set_own_variable records the names it sets, and child_environment leaves those
 * names out.
 */
#include "base/process.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;  // NOLINT(readability-redundant-declaration): unistd.h declares it only with
                        // _GNU_SOURCE

namespace tevani::base {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whether `file` lies below `folder`; the root folder holds no image.
bool lies_inside(const fs::path& file, fs::path folder) {
  folder = folder.lexically_normal();
  // Normalising keeps a final slash, so "/tmp/app/" has an empty file name and its parent path is
  // "/tmp/app".
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing slash
  if (!folder.is_absolute() || folder == folder.root_path()) return false;
  // Paths are compared by component: seen from /tmp/app, /tmp/app/bin/x is "bin/x", while
  // /tmp/app2/x is "../app2/x" and so lies outside.
  const fs::path relative = file.lexically_normal().lexically_relative(folder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

struct StartFacts {
  Result<ProgramFile> program = fail("not captured");
  Result<fs::path> executable = fail("not captured");
  std::vector<std::string> arguments;
};

StartFacts read_start_facts() {
  StartFacts facts;
  // Read before the link, so the arguments are kept even when the early return below leaves the
  // two paths as errors.
  facts.arguments = process_arguments();
  std::error_code error;
  ProgramFacts program;
  program.executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    facts.program = fail("cannot find the running program: " + error.message());
    facts.executable = fail("cannot find the running program: " + error.message());
    return facts;
  }
  facts.executable = program.executable;
  program.appimage = variable("APPIMAGE");
  if (auto appdir = variable("APPDIR")) {
    // The executable's link is already resolved, so a folder reached through a symbolic link would
    // not match it unless resolved too. If that fails, the text is used as given.
    auto resolved = fs::canonical(*appdir, error);
    program.appdir = error ? *appdir : resolved.string();
  }
  struct stat info{};
  program.appimage_is_regular_file =
      program.appimage && ::stat(program.appimage->c_str(), &info) == 0 && S_ISREG(info.st_mode);
  facts.program = choose_program_file(program);
  return facts;
}

const StartFacts& start_facts() {
  // A static local is initialised once even when threads race to it, and being const it needs no
  // lock afterwards.
  static const StartFacts facts = read_start_facts();
  return facts;
}

std::mutex own_mutex;
std::vector<std::string> own_names;  // guarded by own_mutex

}  // namespace

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so two in a row mean an empty argument, which is kept: "a",
    // NUL, NUL, "b", NUL gives "a", "" and "b".
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

ProgramFile choose_program_file(const ProgramFacts& facts) {
  const bool trusted = facts.appimage && facts.appimage_is_regular_file &&
                       fs::path(*facts.appimage).is_absolute() && facts.appdir &&
                       lies_inside(facts.executable, *facts.appdir);
  if (trusted) return {fs::path(*facts.appimage), true};
  return {facts.executable, false};
}

void capture_start_facts() { (void)start_facts(); }

Result<ProgramFile> program_file() { return start_facts().program; }

Result<fs::path> executable_file() { return start_facts().executable; }

const std::vector<std::string>& start_arguments() { return start_facts().arguments; }

void set_own_variable(const char* name, const std::string& value) {
  // A variable that exists but is empty also counts as set here, unlike in variable(). A second
  // call for the same name therefore keeps the first value.
  if (std::getenv(name) != nullptr) return;  // the user's own setting wins, and is passed on
  std::lock_guard lock(own_mutex);
  ::setenv(name, value.c_str(), 1);
  if (std::ranges::find(own_names, name) == own_names.end()) own_names.emplace_back(name);
}

std::vector<std::string> own_variables() {
  std::lock_guard lock(own_mutex);
  return own_names;
}

std::vector<std::string> child_environment() {
  const auto own = own_variables();
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::find(own, name) == own.end()) environment.emplace_back(text);
  }
  return environment;
}

void end_process(int status) {
  // _exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The exit handlers that would run the leak check are skipped below.
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace tevani::base
