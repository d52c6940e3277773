/*
 * Starts child programs in process groups of their own, watches them and ends them, and looks up
 * facts about processes in /proc. A child is observed without being reaped, so its pid and group
 * id stay reserved until stop() has signalled the group and collected the leader. The exit status
 * is stored when the end is first noticed, and waiting, stopping and destruction all build on that
 * check.
 */
#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace tevani::e2e {

Process Process::start(const Options& options) {
  std::vector<std::string> env_text;
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (const auto& argument : options.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Everything that allocates is prepared before the fork, so the child makes nothing but plain
  // system calls until execve().
  const std::string output = options.output.empty() ? "/dev/null" : options.output.string();
  const std::string cwd = options.cwd.string();

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    if (in >= 0) dup2(in, STDIN_FILENO);
    // Clearing the descriptor flags drops close-on-exec, which would otherwise close the
    // descriptor at execve().
    if (options.pass_fd >= 0) fcntl(options.pass_fd, F_SETFD, 0);
    // Setup failures show up as exit statuses: 126 for a working directory that cannot be entered,
    // 127 for a program that cannot be run.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so the group exists before we might signal it
  Process process;
  process.pid_ = pid;
  process.output_ = options.output;
  return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      output_(std::move(other.output_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended first; overwriting its pid would leave it running with
    // nobody to reap it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    output_ = std::move(other.output_);
  }
  return *this;
}

Process::~Process() { stop(); }

bool Process::running() {
  if (pid_ < 0 || status_) return false;
  // Looked at without reaping: the zombie keeps the group id ours until stop().
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid() also succeeds when nothing has ended yet and then leaves si_pid at
  // zero.
  if (info.si_pid != pid_) return true;
  // A child that calls exit(3) gives 3; one killed by SIGTERM, signal 15, gives 128 + 15 = 143.
  status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return false;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { return !running(); }, timeout);
  return status_;
}

std::optional<int> Process::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0) return status_;
  if (running()) {
    kill(-pid_, SIGTERM);
    if (!wait_exit(grace)) {
      kill(-pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  // Whatever the process started in its group goes with it; the unreaped
  // leader guarantees the group id still names our processes.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // From here on a second stop(), or the destructor, just returns the stored status and signals
  // nobody.
  pid_ = -1;
  return status_;
}

std::string Process::output() const {
  if (output_.empty()) return {};
  std::ifstream in(output_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool maps_file(pid_t pid, const std::string& part) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name) {
  // Each process's parent and name, from /proc/PID/stat: "pid (comm) state ppid ...".
  std::map<pid_t, std::pair<pid_t, std::string>> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    // The last parenthesis is taken because a command name may itself contain one. In "42 (sh) S
    // 7" it sits at index 6, and the parent's pid starts four further on, at index 10.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    const pid_t parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
    processes[static_cast<pid_t>(std::stol(pid_text))] = {parent,
                                                          line.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> found;
  for (const auto& [pid, process] : processes) {
    if (process.second != name) continue;
    // Climbs from parent to parent until the ancestor turns up; reaching pid 1 or a process absent
    // from the snapshot means it is no descendant.
    for (pid_t up = process.first; up > 1;) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
      auto parent = processes.find(up);
      if (parent == processes.end()) break;
      up = parent->second.first;
    }
  }
  return found;
}

}  // namespace tevani::e2e
