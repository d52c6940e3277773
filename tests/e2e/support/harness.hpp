// The fixture every end-to-end test starts from: its own desktop, the fixture
// server playing the hosted application, and the real shell binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

class ShellTest : public ::testing::Test {
 protected:
  ShellTest();

  // Starts a program (the shell by default) on this desktop; its output is
  // collected in a file of the desktop's folder.
  Process launch(std::vector<std::string> arguments = {}, const Environment& extra = {},
                 const std::string& program = TEVANI_BINARY);

  // Waits for the window with this title to be (or stop being) viewable.
  std::optional<unsigned long> wait_for_window(const std::string& title, bool viewable = true);

  // Starts the shell on a fixture page and waits until the page has loaded.
  Process start_on(const std::string& page, std::vector<std::string> arguments = {});
  // Clicks the middle of the main window (the fixtures' click targets fill it).
  void click_main_window();
  // Waits until the stand-in desktop handler has been started with the URL.
  bool wait_for_opened(const std::string& url);

  Desktop desktop;
  FixtureServer server{TEVANI_TEST_PORT};
  X11 x11{desktop.display()};

 private:
  int launched_ = 0;
};

}  // namespace tevani::e2e
