#include "harness.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tevani::e2e {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

ShellTest::ShellTest() = default;

Process ShellTest::launch(std::vector<std::string> arguments, const Environment& extra,
                          const std::string& program) {
  Environment env = desktop.environment();
  for (const auto& [name, value] : extra) {
    if (value.empty())
      env.erase(name);
    else
      env[name] = value;
  }
  arguments.insert(arguments.begin(), program);
  const auto output = desktop.root() / ("process-" + std::to_string(++launched_) + ".log");
  return Process::start({arguments, env, output, -1, {}});
}

std::optional<unsigned long> ShellTest::wait_for_window(const std::string& title, bool viewable) {
  std::optional<unsigned long> found;
  wait_until([&] {
    found.reset();
    for (unsigned long window : x11.windows_titled(title))
      if (x11.is_viewable(window) == viewable) found = window;
    return found.has_value();
  });
  return found;
}

}  // namespace tevani::e2e
