// The shell on a Wayland desktop as a user meets it: a second start brings
// the window back, and the window keeps its size and maximized state across
// restarts, while the place an X11 session saved waits for the next one.
#include <array>
#include <fstream>
#include <thread>

#include "support/harness.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class WaylandSessionTest : public ShellTest {
 protected:
  WaylandSessionTest() : ShellTest(Session::wayland) {}

  std::filesystem::path state_file() const {
    return desktop.config_home() / "app.thequill.desktop" / ".window-state.json";
  }

  void quit(Process& shell) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    ASSERT_TRUE(menu) << shell.output();
    ASSERT_TRUE(menu->click("Quit Tevani"));
    ASSERT_EQ(shell.wait_exit(30s), 0) << shell.output();
  }

  // The main page's size once it has settled at `expected`.
  bool page_settles_at(std::pair<int, int> expected) {
    return wait_until([&] { return page_size() == expected; });
  }

  // The size the main page last told of, in its latest load.
  std::pair<int, int> page_size() {
    auto loads = server.reports("load");
    if (loads.empty()) return {0, 0};
    json latest = loads.back();
    for (const auto& report : server.reports("resize"))
      if (report["instance"] == latest["instance"] && report["at"] > latest["at"]) latest = report;
    return {latest["width"].get<int>(), latest["height"].get<int>()};
  }
};

TEST_F(WaylandSessionTest, ASecondStartShowsTheHiddenWindow) {
  auto first = start_on(Start{.arguments = {"--hidden"}});
  EXPECT_TRUE(desktop.shown_windows().empty()) << read_file(desktop.compositor_log());
  auto second = launch();
  EXPECT_EQ(second.wait_exit(30s), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return desktop.shown_windows().size() == 1; }))
      << first.output() << read_file(desktop.compositor_log());
  EXPECT_TRUE(wait_until([&] { return !desktop.focused_window().empty(); }));
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_TRUE(first.running());
}

// What an earlier X11 session saved: a place, a size, not maximized.
constexpr const char* x11_record =
    R"({"main":{"width":1000,"height":700,"x":123,"y":77,"prev_x":11,"prev_y":22,)"
    R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})";

TEST_F(WaylandSessionTest, SizeAndMaximizedComeBackAndTheX11PlaceIsKept) {
  std::filesystem::create_directories(state_file().parent_path());
  std::ofstream(state_file()) << x11_record;
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(page_settles_at({1000, 700})) << page_size().first << "x" << page_size().second;

  // The compositor's own shortcuts, as a user without a mouse would: a
  // keyboard resize, then maximize.
  ASSERT_TRUE(desktop.press_keys({"Alt_L", "F8"}));
  for (int step = 0; step < 4; ++step) ASSERT_TRUE(desktop.press_keys({"Right"}));
  ASSERT_TRUE(desktop.press_keys({"Return"}));
  ASSERT_TRUE(wait_until([&] { return page_size().first > 1000; })) << shown.shell.output();
  std::this_thread::sleep_for(1s);  // the resize settles
  const auto resized = page_size();
  ASSERT_TRUE(desktop.press_keys({"Super_L", "Up"}));
  ASSERT_TRUE(wait_until([&] { return page_size().first > resized.first; }));
  quit(shown.shell);

  auto saved = json::parse(read_file(state_file()), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << read_file(state_file());
  const json& main = saved["main"];
  EXPECT_EQ(main["maximized"], true) << main.dump();
  EXPECT_EQ(main["width"], resized.first) << main.dump();
  EXPECT_EQ(main["height"], resized.second) << main.dump();
  // Wayland told no place: the one X11 saved is left for the next X11 session.
  EXPECT_EQ((std::array{main["x"], main["y"], main["prev_x"], main["prev_y"]}),
            (std::array<json, 4>{123, 77, 11, 22}))
      << main.dump();

  auto again = start_shown({.reports = 2});
  ASSERT_TRUE(again);
  // Back maximized; un-maximizing gives the size it had before.
  EXPECT_TRUE(wait_until([&] { return page_size().first > resized.first; }))
      << page_size().first << "x" << page_size().second;
  ASSERT_TRUE(desktop.press_keys({"Super_L", "Down"}));
  EXPECT_TRUE(page_settles_at(resized)) << page_size().first << "x" << page_size().second;
}

}  // namespace
}  // namespace tevani::e2e
