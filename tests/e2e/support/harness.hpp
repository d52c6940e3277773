// The fixture every end-to-end test starts from: its own desktop, the fixture
// server playing the hosted application, and the real shell binary.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "fixture_server.hpp"
#include "process.hpp"
#include "x11.hpp"

namespace tevani::e2e {

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The lines of a text that begin with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);
// The text as a URL component: everything but letters, digits and "-_.~"
// percent-encoded.
std::string url_component(const std::string& text);

// How a test starts the shell, and what tells it that the page is up.
struct Start {
  std::string page{};  // the start page; the application's own when empty
  std::vector<std::string> arguments{};
  Environment environment{};    // over the desktop's; an empty value removes a variable
  std::string report = "load";  // the report the page sends once it is up ...
  std::size_t reports = 1;      // ... and how many of them to wait for
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// A shell whose page is up and whose main window is viewable.
struct Shown {
  Process shell;
  nlohmann::json report;     // the page's report that it is up
  unsigned long window = 0;  // the main window
  // Both came; each that did not is already recorded as a failure, with the
  // shell's output.
  bool complete = false;
  explicit operator bool() const { return complete; }
};

class ShellTest : public ::testing::Test {
 protected:
  // On the desktop that TEVANI_E2E_SESSION chooses, with a notification area.
  ShellTest();
  explicit ShellTest(Session session, Tray tray = Tray::stand_in,
                     WindowManager window_manager = WindowManager::openbox);

  Session session() const { return desktop.session(); }

  // Starts a program (the shell by default) on this desktop; its output is
  // collected in a file of the desktop's folder.
  Process launch(std::vector<std::string> arguments = {}, const Environment& extra = {},
                 const std::string& program = TEVANI_BINARY);

  // Waits for the X window with this title to be (or stop being) viewable;
  // a failure on a Wayland desktop, whose windows the X helpers cannot see.
  std::optional<unsigned long> wait_for_window(const std::string& title, bool viewable = true);

  // Starts the shell and waits for the page's report; a failure when it does
  // not come.
  Process start_on(const Start& how);
  // Starts the shell on a fixture page and waits until the page has loaded.
  Process start_on(const std::string& page, std::vector<std::string> arguments = {});
  // Starts the shell, then waits for the page's report and for the main
  // window to be viewable; on a Wayland desktop, for the compositor to show
  // a window, and `window` stays 0. A test goes on only when both came:
  //   auto shown = start_shown({.page = "/print.html"});
  //   ASSERT_TRUE(shown);
  Shown start_shown(const Start& how = {});
  // Clicks the middle of the main window (the fixtures' click targets fill it).
  void click_main_window();
  // Waits until the stand-in desktop handler has been started with the URL.
  bool wait_for_opened(const std::string& url);

  Desktop desktop;  // first: the members below use it
  FixtureServer server{TEVANI_TEST_PORT};
  X11 x11{desktop.display()};

 private:
  // Launches as `how` says and waits for the page's report into `report`.
  Process start_reported(const Start& how, std::optional<nlohmann::json>& report);
  int launched_ = 0;
};

}  // namespace tevani::e2e
