// The main window of the real binary on a private desktop.
#include <cstdlib>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;

class MainWindowTest : public ShellTest {};

TEST_F(MainWindowTest, MapsCentredAt1440By900AndLoadsTheRootPage) {
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown.report["href"], server.url("/"));

  // The window manager may still be placing the frame: wait for the final geometry.
  std::optional<Geometry> geometry;
  wait_until([&] {
    geometry = x11.geometry(shown.window);
    return geometry && geometry->width == 1440 && geometry->height == 900 &&
           x11.frame_extents(shown.window);
  });
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 1440);
  EXPECT_EQ(geometry->height, 900);
  // Centred: the frame around the client area is centred on the screen, to
  // within the decoration the window manager adds on one side.
  auto extents = x11.frame_extents(shown.window).value_or(std::vector<long>{0, 0, 0, 0});
  const long frame_left = geometry->x - extents[0];
  const long frame_top = geometry->y - extents[2];
  const long frame_width = geometry->width + extents[0] + extents[1];
  const long frame_height = geometry->height + extents[2] + extents[3];
  EXPECT_LE(std::labs(frame_left + frame_width / 2 - screen_width / 2),
            extents[0] + extents[1] + 2);
  EXPECT_LE(std::labs(frame_top + frame_height / 2 - screen_height / 2),
            extents[2] + extents[3] + 2);
  EXPECT_TRUE(shown.shell.running());
  // The shell draws with the CPU: a GL driver in its own process (a software
  // one here) would be memory spent for nothing.
  EXPECT_FALSE(maps_file(shown.shell.pid(), "_dri.so"));
}

struct VisibilityCase {
  const char* name;
  std::vector<std::string> arguments;
  bool visible;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) { *os << c.name; }

class StartVisibilityTest : public ShellTest,
                            public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(StartVisibilityTest, OnlyTheExactHiddenArgumentHidesTheWindow) {
  auto shell = launch(GetParam().arguments);
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  if (GetParam().visible) {
    EXPECT_TRUE(wait_for_window("Tevani")) << shell.output();
  } else {
    // The page has loaded, and a window shown at start is mapped before its
    // page loads, so none may be viewable now.
    x11.sync();
    for (unsigned long window : x11.windows_titled("Tevani")) EXPECT_FALSE(x11.is_viewable(window));
    EXPECT_EQ(server.reports("load").front()["visibility"], "hidden");
  }
  EXPECT_TRUE(shell.running()) << shell.output();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StartVisibilityTest,
    ::testing::Values(VisibilityCase{"Hidden", {"--hidden"}, false},
                      VisibilityCase{"HiddenAmongOthers", {"--verbose", "--hidden", "x"}, false},
                      VisibilityCase{"HiddenWithValue", {"--hidden=1"}, true},
                      VisibilityCase{"HiddenInCapitals", {"--HIDDEN"}, true},
                      VisibilityCase{"NoArguments", {}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MainWindowTest, CloseRequestHidesTheWindowAndKeepsThePage) {
  auto shown = start_shown();
  ASSERT_TRUE(shown);

  x11.request_close(shown.window);
  EXPECT_TRUE(wait_for_window("Tevani", /*viewable=*/false)) << shown.shell.output();
  // The same page instance sees itself hidden: it was neither closed nor reloaded.
  auto hidden = server.wait_for_report("visibility");
  ASSERT_TRUE(hidden) << shown.shell.output();
  EXPECT_EQ((*hidden)["instance"], shown.report["instance"]);
  EXPECT_EQ((*hidden)["visibility"], "hidden");
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_EQ(server.requests("/"), 1u);
  EXPECT_TRUE(shown.shell.running()) << shown.shell.output();
}

TEST_F(MainWindowTest, TerminationEndsTheProcessCleanly) {
  auto shell = launch();
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  EXPECT_EQ(shell.stop(10s), 0) << shell.output();
}

class FatalStartTest : public ShellTest {};

TEST_F(FatalStartTest, ConfigurationWithoutMainWindowFailsSetup) {
  auto driver = launch({}, {}, TEVANI_SETUP_FAILURE_DRIVER);
  EXPECT_EQ(driver.wait_exit(30s), 101);
  // The tray, built before the windows, may have said what a close of the
  // main window does; the failure itself is the one other line.
  std::string output;
  for (const auto& line : lines_starting(driver.output(), ""))
    if (!line.starts_with("[tray] ")) output += line + "\n";
  EXPECT_EQ(output, "Failed to setup app: window not found\n");
  EXPECT_TRUE(x11.windows_titled("Tevani").empty());
}

TEST_F(FatalStartTest, NoDisplayFailsBuildingTheApplication) {
  auto shell = launch({}, {{"DISPLAY", ""}});
  EXPECT_EQ(shell.wait_exit(30s), 101);
  const std::string output = shell.output();
  EXPECT_EQ(output.rfind("failed to build the application: ", 0), 0u) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

}  // namespace
}  // namespace tevani::e2e
