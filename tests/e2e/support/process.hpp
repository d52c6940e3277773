// Child processes of a test: each in its own process group, so that stopping
// it also stops whatever it started, and nothing outlives the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tevani::e2e {

using Environment = std::map<std::string, std::string>;

class Process {
 public:
  struct Options {
    std::vector<std::string> argv;  // program first
    Environment env;                // the whole environment of the child
    std::filesystem::path output;   // stdout and stderr go here; /dev/null when empty
    int pass_fd = -1;               // a descriptor the child keeps open
    std::filesystem::path cwd;      // the working directory; the test's own when empty
  };

  static Process start(const Options& options);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (or 128 + signal), once the process has ended in time.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // SIGTERM to the whole group, then SIGKILL when it lingers; returns the status.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  std::string output() const;

 private:
  Process() = default;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_;
};

// Processes below `ancestor` whose command name (at most 15 characters, as
// the kernel keeps it) is `name`.
std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name);

// Whether a file whose path contains `part` is mapped into the process.
bool maps_file(pid_t pid, const std::string& part);

// Polls `condition` until it holds or the deadline passes.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace tevani::e2e
