// Helper of bench/startup.
//   tevani-bench-probe exec STAMP_FILE PROGRAM [ARGS...]
//       leaves the caller's process group, writes CLOCK_MONOTONIC ns to
//       STAMP_FILE, then execs PROGRAM (same pid), so the stamp is taken as
//       close to the exec as a launcher can.
//   tevani-bench-probe pss PID    prints "<PSS MB> <process count>" of the tree
//   tevani-bench-probe stop PID   ends the tree: SIGTERM, then SIGKILL
//   tevani-bench-probe usage PID  prints "<pid> <start time> <cpu ticks> <voluntary
//       switches> <name> <tid>:<switches>,..." per live process of the tree:
//       utime+stime of the process, the voluntary context switches (wake-ups)
//       summed over its live threads, and each live thread's own count
// The tree of PID is PID, the members of its process group, and all their
// descendants: group members catch helpers that were re-parented after a
// double fork, descendants catch helpers that started a session of their own.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Stat {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

// The fields of /proc/PID/stat from field 3 (state) on.
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses: fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  return values;
}

std::optional<Stat> read_stat(pid_t pid) {
  const auto values = stat_fields(pid);
  if (!values || values->size() < 3 || (*values)[0].empty()) return std::nullopt;
  return Stat{(*values)[0][0], std::stoi((*values)[1]), std::stoi((*values)[2])};
}

bool alive(pid_t pid) {
  auto stat = read_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

std::set<pid_t> tree(pid_t root) {
  std::map<pid_t, Stat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    if (auto stat = read_stat(pid)) all[pid] = *stat;
  }
  std::set<pid_t> members;
  if (all.contains(root)) members.insert(root);
  for (const auto& [pid, stat] : all)
    if (stat.pgrp == root) members.insert(pid);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, stat] : all)
      if (!members.contains(pid) && members.contains(stat.ppid)) grew = members.insert(pid).second;
  }
  return members;
}

// Proportional set size in kB, or nothing when the process is gone.
std::optional<long long> pss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("Pss:")) return std::stoll(line.substr(4));
  return std::nullopt;
}

std::optional<pid_t> parse_pid(const char* text) {
  pid_t pid = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, pid);
  if (error != std::errc() || stop != end || pid <= 1) return std::nullopt;
  return pid;
}

int exec_stamped(const char* stamp_file, char** command) {
  // Its own group, so the script can end the subject and all it started.
  if (setpgid(0, 0) != 0) std::perror("setpgid");
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE* out = std::fopen(stamp_file, "w");
  if (out == nullptr) {
    std::perror(stamp_file);
    return 1;
  }
  std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  std::fclose(out);
  execvp(command[0], command);
  std::fprintf(stderr, "exec %s: %s\n", command[0], std::strerror(errno));
  return 127;
}

int print_pss(pid_t root) {
  long long total = 0;
  int count = 0;
  for (pid_t pid : tree(root)) {
    if (!alive(pid)) continue;
    if (auto kb = pss_kb(pid)) {
      total += *kb;
      ++count;
    }
  }
  std::printf("%.1f %d\n", static_cast<double>(total) / 1024.0, count);
  return count > 0 ? 0 : 1;
}

// Fields 14 and 15 (utime, stime) and 22 (start time, which tells a reused
// pid apart) of /proc/PID/stat, counted after the command name.
std::optional<std::pair<long long, long long>> cpu_ticks(pid_t pid) {
  const auto values = stat_fields(pid);
  // (*values)[0] is field 3.
  if (!values || values->size() < 20) return std::nullopt;
  return std::pair{std::stoll((*values)[11]) + std::stoll((*values)[12]),
                   std::stoll((*values)[19])};
}

// /proc/PID/status counts the switches of one thread only; a wake-up of any
// thread costs the same, so every live thread is counted. A thread that ends
// takes its count with it, so a difference between two samples is only sound
// thread by thread: each thread's count is listed too.
struct Switches {
  long long total = 0;
  std::string threads;  // "tid:count,tid:count"
};

Switches voluntary_switches(pid_t pid) {
  Switches switches;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(entry.path() / "status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("voluntary_ctxt_switches:")) {
        const long long count = std::stoll(line.substr(24));
        switches.total += count;
        if (!switches.threads.empty()) switches.threads += ',';
        switches.threads += entry.path().filename().string() + ':' + std::to_string(count);
      }
  }
  return switches;
}

int print_usage(pid_t root) {
  int count = 0;
  for (pid_t pid : tree(root)) {
    if (!alive(pid)) continue;
    const auto ticks = cpu_ticks(pid);
    if (!ticks) continue;
    std::string name;
    std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
    const Switches switches = voluntary_switches(pid);
    std::printf("%d %lld %lld %lld %s %s\n", pid, ticks->second, ticks->first, switches.total,
                name.empty() ? "?" : name.c_str(),
                switches.threads.empty() ? "-" : switches.threads.c_str());
    ++count;
  }
  return count > 0 ? 0 : 1;
}

int stop(pid_t root) {
  const std::set<pid_t> members = tree(root);
  auto signal_all = [&](int signal) {
    kill(-root, signal);
    for (pid_t pid : members)
      if (alive(pid)) kill(pid, signal);
  };
  signal_all(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    for (pid_t pid : members) any = any || alive(pid);
    if (!any) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  signal_all(SIGKILL);
  return 0;
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s exec STAMP_FILE PROGRAM [ARGS...]\n"
               "       %s pss PID\n"
               "       %s stop PID\n"
               "       %s usage PID\n",
               self, self, self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]);
  const std::string mode = argv[1];
  if (mode == "exec" && argc >= 4) return exec_stamped(argv[2], argv + 3);
  if (argc != 3) return usage(argv[0]);
  auto pid = parse_pid(argv[2]);
  if (!pid) return usage(argv[0]);
  if (mode == "pss") return print_pss(*pid);
  if (mode == "stop") return stop(*pid);
  if (mode == "usage") return print_usage(*pid);
  return usage(argv[0]);
}
