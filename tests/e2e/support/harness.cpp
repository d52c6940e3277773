#include "harness.hpp"

namespace tevani::e2e {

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
