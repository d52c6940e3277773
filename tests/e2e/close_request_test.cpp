// A close of the main window on either display server: hidden where a
// notification area can bring it back, the end of the shell where nothing
// could (stock GNOME has none).
#include <string_view>
#include <thread>

#include "support/bus_service.hpp"
#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* hides_line =
    "[tray] closing the main window hides it; Tevani stays in the notification area";
constexpr const char* quits_line =
    "[tray] no notification area on this desktop: closing the main window quits Tevani";

struct CloseCase {
  const char* name;
  Session session;
  Tray tray;
  bool area_comes_late;  // a notification area appears a second after the shell
  const char* line;      // the one "[tray]" line
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseRequestTest : public ShellTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  CloseRequestTest() : ShellTest(GetParam().session, GetParam().tray) {}

  std::filesystem::path state_file() const {
    return desktop.config_home() / "app.thequill.desktop" / ".window-state.json";
  }

  // The user closes the main window: its close button on X11, the
  // compositor's close shortcut on Wayland.
  void close_main(const Shown& shown) {
    if (session() == Session::x11)
      x11.request_close(shown.window);
    else
      ASSERT_TRUE(desktop.press_keys({"Alt_L", "F4"}));
  }

  // The main page's last word on whether its window is on screen.
  std::string main_visibility() {
    std::string last = "visible";
    for (const auto& report : server.reports("visibility"))
      if (report["path"] == "/") last = report["visibility"];
    return last;
  }
};

TEST_P(CloseRequestTest, TheWindowHidesOnlyWhereTheTrayCanBringItBack) {
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  if (GetParam().area_comes_late) {
    std::this_thread::sleep_for(1s);  // a panel that starts after the shell
    desktop.start_notification_area();
  }
  ASSERT_TRUE(wait_until([&] { return !lines_starting(shown.shell.output(), "[tray]").empty(); }))
      << shown.shell.output();
  EXPECT_EQ(lines_starting(shown.shell.output(), "[tray]"),
            std::vector<std::string>{GetParam().line});

  close_main(shown);
  if (std::string_view(GetParam().line) == quits_line) {
    EXPECT_EQ(shown.shell.wait_exit(30s), 0) << shown.shell.output();
    // Saved as on "Quit": the size it had, and on Wayland no place it never had.
    auto saved = json::parse(read_file(state_file()), nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("main")) << read_file(state_file());
    EXPECT_GT(saved["main"].value("width", 0), 0);
    EXPECT_EQ(saved["main"].contains("x"), session() == Session::x11) << saved.dump();
  } else {
    EXPECT_TRUE(wait_until([&] { return main_visibility() == "hidden"; })) << shown.shell.output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(shown.shell.running()) << shown.shell.output();
  }
  EXPECT_EQ(lines_starting(shown.shell.output(), "[tray]").size(), 1u) << shown.shell.output();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, CloseRequestTest,
    ::testing::Values(
        CloseCase{"X11WithTray", Session::x11, Tray::stand_in, false, hides_line},
        CloseCase{"X11WithoutTray", Session::x11, Tray::none, false, quits_line},
        CloseCase{"X11TrayComesLate", Session::x11, Tray::none, true, hides_line},
        CloseCase{"WaylandWithTray", Session::wayland, Tray::stand_in, false, hides_line},
        CloseCase{"WaylandWithoutTray", Session::wayland, Tray::none, false, quits_line},
        CloseCase{"WaylandTrayComesLate", Session::wayland, Tray::none, true, hides_line}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
