/*
 * Brings up the real shell on the test's own desktop and waits for signs that it is running.
 * launch sets up arguments, environment and log file; start_reported adds the start page and the
 * wait for the page's report, and start_on and start_shown build on it, the second also waiting
 * for a window. A report or main window that does not come is recorded as a failure, but the
 * Process is still returned, so the caller decides whether to go on.
 */
#include "harness.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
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

std::string url_component(const std::string& text) {
  std::string out;
  // Unsigned, because isalnum is undefined for negative values other than EOF; the UTF-8 bytes C3
  // A9 become %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

ShellTest::ShellTest() : ShellTest(session_from_environment()) {}

ShellTest::ShellTest(Session session, Tray tray, WindowManager window_manager)
    : desktop(session, tray, window_manager) {}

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
  if (session() == Session::wayland) {
    ADD_FAILURE() << "the X window \"" << title << "\" looked for on a Wayland desktop";
    return std::nullopt;
  }
  std::optional<unsigned long> found;
  wait_until([&] {
    found.reset();
    for (unsigned long window : x11.windows_titled(title))
      if (x11.is_viewable(window) == viewable) found = window;
    return found.has_value();
  });
  return found;
}

Process ShellTest::start_reported(const Start& how, std::optional<nlohmann::json>& report) {
  // Set before the launch, since the shell asks for "/" as it starts; an empty page leaves an
  // earlier start page in force.
  if (!how.page.empty()) server.set_start_page(how.page);
  auto shell = launch(how.arguments, how.environment);
  // The server counts reports since it began, so after one report from an earlier shell a second
  // shell's report of that name is number 2.
  report = server.wait_for_report(how.report, how.reports, how.timeout);
  EXPECT_TRUE(report) << "no \"" << how.report << "\" report from the page\n" << shell.output();
  return shell;
}

Process ShellTest::start_on(const Start& how) {
  std::optional<nlohmann::json> report;
  return start_reported(how, report);
}

Process ShellTest::start_on(const std::string& page, std::vector<std::string> arguments) {
  return start_on({.page = page, .arguments = std::move(arguments)});
}

Shown ShellTest::start_shown(const Start& how) {
  std::optional<nlohmann::json> report;
  auto shell = start_reported(how, report);
  std::optional<unsigned long> window;
  if (session() == Session::wayland) {
    // 0 stands for a window without an X id; the checks below ask whether the optional is filled,
    // not for its value.
    if (wait_until([this] { return !desktop.shown_windows().empty(); })) window = 0;
  } else {
    window = wait_for_window("Tevani");
  }
  EXPECT_TRUE(window) << "the main window did not show\n" << shell.output();
  const bool complete = report && window;
  return {std::move(shell), report.value_or(nullptr), window.value_or(0), complete};
}

void ShellTest::click_main_window() {
  auto window = wait_for_window("Tevani");
  ASSERT_TRUE(window);
  x11.click_centre(*window);
}

bool ShellTest::wait_for_opened(const std::string& url) {
  return wait_until([&] {
    auto opened = desktop.opened_urls();
    return std::find(opened.begin(), opened.end(), url) != opened.end();
  });
}

}  // namespace tevani::e2e
