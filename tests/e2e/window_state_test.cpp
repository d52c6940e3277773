// Window geometry that survives restarts, on the real binary: what the user
// did to the main window before quitting is what the next start shows.
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;

class WindowStateTest : public ShellTest {
 protected:
  std::filesystem::path state_file() const {
    return desktop.config_home() / "app.thequill.desktop" / ".window-state.json";
  }

  void write_state(const std::string& content) {
    std::filesystem::create_directories(state_file().parent_path());
    std::ofstream(state_file()) << content;
  }

  std::string read_state() {
    std::ifstream file(state_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Starts the shell and waits until its main window is up and placed.
  std::pair<Process, unsigned long> start_placed(std::size_t loads = 1) {
    auto shown = start_shown({.reports = loads});
    // Openbox adds its frame once the window is placed.
    EXPECT_TRUE(wait_until([&] { return shown.window != 0 && x11.frame_extents(shown.window); }));
    return {std::move(shown.shell), shown.window};
  }

  void quit(Process& shell) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    ASSERT_TRUE(menu) << shell.output();
    ASSERT_TRUE(menu->click("Quit Tevani"));
    ASSERT_EQ(shell.wait_exit(30s), 0) << shell.output();
  }

  // The next start comes back maximized, and un-maximizing it gives `resting`.
  void expect_maximized_again_then(const Geometry& resting) {
    auto [again, restored] = start_placed(2);
    ASSERT_TRUE(wait_until([&] {
      return x11.has_wm_state(restored, "_NET_WM_STATE_MAXIMIZED_VERT");
    })) << again.output();
    x11.set_maximized(restored, false);
    EXPECT_TRUE(settles_at(restored, resting)) << again.output();
  }

  // Waits for the window's client area to settle at this geometry.
  ::testing::AssertionResult settles_at(unsigned long window, const Geometry& expected) {
    std::optional<Geometry> now;
    if (wait_until([&] {
          now = x11.geometry(window);
          return now && now->x == expected.x && now->y == expected.y &&
                 now->width == expected.width && now->height == expected.height;
        }))
      return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (now)
      failure << "the window is at " << now->x << "," << now->y << " " << now->width << "x"
              << now->height;
    return failure;
  }

  // Waits until the window has kept its geometry for a second, as a user's
  // window does between one action and the next: the shell records a
  // geometry once the window manager's reports have settled.
  bool rests(unsigned long window) {
    std::optional<Geometry> last;
    auto since = std::chrono::steady_clock::now();
    return wait_until([&] {
      auto now = x11.geometry(window);
      const bool same = now && last && now->x == last->x && now->y == last->y &&
                        now->width == last->width && now->height == last->height;
      if (!same) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
      return same && std::chrono::steady_clock::now() - since >= 1s;
    });
  }

  // The saved record of the main window; null when there is none.
  nlohmann::json saved_main() {
    auto document = nlohmann::json::parse(read_state(), nullptr, false);
    return document.is_object() && document.contains("main") ? document["main"] : nlohmann::json();
  }

  bool is_centred(unsigned long window) {
    auto geometry = x11.geometry(window);
    auto extents = x11.frame_extents(window);
    if (!geometry || !extents) return false;
    const long frame_left = geometry->x - (*extents)[0];
    const long frame_top = geometry->y - (*extents)[2];
    const long frame_width = geometry->width + (*extents)[0] + (*extents)[1];
    const long frame_height = geometry->height + (*extents)[2] + (*extents)[3];
    return std::labs(frame_left + frame_width / 2 - screen_width / 2) <=
               (*extents)[0] + (*extents)[1] + 2 &&
           std::labs(frame_top + frame_height / 2 - screen_height / 2) <=
               (*extents)[2] + (*extents)[3] + 2;
  }
};

TEST_F(WindowStateTest, AMovedAndResizedWindowComesBackThere) {
  auto [shell, window] = start_placed();
  x11.move_resize(window, 100, 120, 1100, 700);
  const Geometry moved{100, 120, 1100, 700};
  ASSERT_TRUE(settles_at(window, moved)) << shell.output();
  quit(shell);

  // Two-space indentation and the record's members in their order.
  const std::string saved = read_state();
  EXPECT_TRUE(saved.starts_with(
      "{\n  \"main\": {\n    \"width\": 1100,\n    \"height\": 700,\n    \"x\": "))
      << saved;
  const std::vector<std::string> members{
      "\"width\"",  "\"height\"",    "\"x\"",       "\"y\"",         "\"prev_x\"",
      "\"prev_y\"", "\"maximized\"", "\"visible\"", "\"decorated\"", "\"fullscreen\""};
  std::size_t at = 0;
  for (const auto& member : members) {
    const auto found = saved.find(member, at);
    ASSERT_NE(found, std::string::npos) << member << " in\n" << saved;
    at = found;
  }
  EXPECT_FALSE(saved.ends_with("\n"));
  EXPECT_EQ(saved.find("\"capture\""), std::string::npos) << saved;

  auto [again, restored] = start_placed(2);
  EXPECT_TRUE(settles_at(restored, moved)) << again.output();
}

TEST_F(WindowStateTest, QuitWhileMaximizedComesBackMaximizedAndRestoresTheEarlierGeometry) {
  auto [shell, window] = start_placed();
  const Geometry resting{150, 100, 1100, 640};
  x11.move_resize(window, resting.x, resting.y, resting.width, resting.height);
  ASSERT_TRUE(settles_at(window, resting));
  ASSERT_TRUE(rests(window));
  x11.set_maximized(window, true);
  ASSERT_TRUE(wait_until([&] { return x11.has_wm_state(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
  ASSERT_TRUE(wait_until([&] { return x11.geometry(window)->width > resting.width; }));
  quit(shell);
  EXPECT_NE(read_state().find("\"maximized\": true"), std::string::npos) << read_state();

  expect_maximized_again_then(resting);
}

struct AtOnceCase {
  const char* name;
  bool resize;  // a new size in place, or a new place at the same size
};

void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.name; }

class WindowStateAtOnceTest : public WindowStateTest,
                              public ::testing::WithParamInterface<AtOnceCase> {};

// As a user dragging the border or the title bar and then double-clicking
// the title bar, faster than the window manager's reports reach the shell:
// the size or place given just before is what the next start restores.
TEST_P(WindowStateAtOnceTest, TheGeometryBeforeTheMaximizeIsSaved) {
  auto [shell, window] = start_placed();
  ASSERT_TRUE(rests(window));
  const auto frame = x11.frame_extents(window).value_or(std::vector<long>{0, 0, 0, 0});
  const Geometry start = x11.geometry(window).value_or(Geometry{});
  const Geometry resting = GetParam().resize ? Geometry{start.x, start.y, 1100, 640}
                                             : Geometry{150, 100, start.width, start.height};
  x11.move_resize(window, resting.x, resting.y, resting.width, resting.height);
  x11.set_maximized(window, true);
  ASSERT_TRUE(wait_until([&] { return x11.has_wm_state(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
  ASSERT_TRUE(wait_until([&] { return x11.geometry(window)->width > 1440; }));
  quit(shell);
  const auto saved = saved_main();
  ASSERT_TRUE(saved.is_object()) << read_state();
  EXPECT_EQ(saved["width"], resting.width) << saved << shell.output();
  EXPECT_EQ(saved["height"], resting.height) << saved;
  EXPECT_EQ(saved["prev_x"], resting.x - frame[0]) << saved << shell.output();
  EXPECT_EQ(saved["prev_y"], resting.y - frame[2]) << saved;
  EXPECT_EQ(saved["maximized"], true) << saved << shell.output();

  expect_maximized_again_then(resting);
}

INSTANTIATE_TEST_SUITE_P(Changes, WindowStateAtOnceTest,
                         ::testing::Values(AtOnceCase{"Resized", true}, AtOnceCase{"Moved", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WindowStateTest, MinimizedAtQuitKeepsWhereTheWindowWasOnScreen) {
  auto [shell, window] = start_placed();
  const auto frame = x11.frame_extents(window).value_or(std::vector<long>{0, 0, 0, 0});
  const Geometry resting{200, 130, 1100, 620};
  x11.move_resize(window, resting.x, resting.y, resting.width, resting.height);
  ASSERT_TRUE(settles_at(window, resting));
  // A program's move and resize in one request is never reported by the
  // window manager, only read back a moment later: the window rests here as
  // a user's does between one action and the next.
  ASSERT_TRUE(rests(window));
  x11.set_maximized(window, true);
  ASSERT_TRUE(wait_until([&] { return x11.geometry(window)->width > resting.width; }));
  x11.iconify(window);
  ASSERT_TRUE(wait_until([&] { return x11.has_wm_state(window, "_NET_WM_STATE_HIDDEN"); }))
      << shell.output();
  quit(shell);
  const auto saved = saved_main();
  ASSERT_TRUE(saved.is_object()) << read_state();
  EXPECT_EQ(saved["width"], resting.width) << saved;
  EXPECT_EQ(saved["height"], resting.height) << saved;
  EXPECT_EQ(saved["prev_x"], resting.x - frame[0]) << saved << shell.output();
  EXPECT_EQ(saved["prev_y"], resting.y - frame[2]) << saved;
  EXPECT_EQ(saved["maximized"], true) << saved;

  expect_maximized_again_then(resting);
}

TEST_F(WindowStateTest, ASessionWithTheWindowNeverShownLeavesTheFileAsItWas) {
  // Written by hand, not as the shell would write it: any rewrite shows.
  const std::string before =
      R"({"main":{"width":1000,"height":700,"x":-8,"y":30,"prev_x":240,"prev_y":160,)"
      R"("maximized":true,"visible":true,"decorated":true,"fullscreen":false}, "elsewhere": [1,2,3,4,5,6,false,true,true,false]})";
  write_state(before);
  auto shell = launch({"--hidden"});
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  ASSERT_TRUE(server.wait_for_report("capture-load")) << shell.output();
  quit(shell);
  EXPECT_EQ(read_state(), before);
  for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".window-state.json."))
        << entry.path().filename();

  // Without a file, nothing invents one.
  std::filesystem::remove(state_file());
  auto again = launch({"--hidden"});
  ASSERT_TRUE(server.wait_for_report("capture-load", 2)) << again.output();
  quit(again);
  EXPECT_FALSE(std::filesystem::exists(state_file())) << read_state();
}

TEST_F(WindowStateTest, TheStartUpCleanUpTakesOnlyWhatAnEarlierWriteLeft) {
  write_state(R"({"main":{"width":1100,"height":700,"x":100,"y":80,"prev_x":0,"prev_y":0,)"
              R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})");
  const auto folder = state_file().parent_path();
  // A user's copies, named the way people name them.
  const std::vector<std::string> users{".window-state.json.backup", ".window-state.json.old",
                                       ".window-state.json.2024-1", ".window-state.json~"};
  for (const auto& name : users) std::ofstream(folder / name) << "mine: " << name;
  // What a write cut short by a crash leaves.
  const auto leftover = folder / ".window-state.json.partial-Xy12Zw";
  std::ofstream(leftover) << "{\"main\": {\"wid";
  std::filesystem::permissions(
      leftover, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto [shell, window] = start_placed();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  for (const auto& name : users) EXPECT_EQ(read_file(folder / name), "mine: " + name) << name;
  // The file itself is read as ever.
  const auto frame = x11.frame_extents(window).value_or(std::vector<long>{0, 0, 0, 0});
  EXPECT_TRUE(settles_at(
      window, {100 + static_cast<int>(frame[0]), 80 + static_cast<int>(frame[2]), 1100, 700}))
      << shell.output();
}

struct FileCase {
  const char* name;
  std::string file;
  int width;
  int height;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SavedFileTest : public WindowStateTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SavedFileTest, SizeAppliesAndAnUnusablePlaceLeavesTheWindowCentred) {
  write_state(GetParam().file);
  auto [shell, window] = start_placed();
  std::optional<Geometry> geometry;
  EXPECT_TRUE(wait_until([&] {
    geometry = x11.geometry(window);
    return geometry && geometry->width == GetParam().width && geometry->height == GetParam().height;
  })) << shell.output()
      << (geometry ? geometry->width : 0) << "x" << (geometry ? geometry->height : 0);
  EXPECT_TRUE(is_centred(window));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SavedFileTest,
    ::testing::Values(
        // Saved on a screen that is not connected any more.
        FileCase{"PlaceOnAMissingScreen",
                 R"({"main":{"width":1200,"height":700,"x":3000,"y":2000,"prev_x":0,"prev_y":0,)"
                 R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
                 1200, 700},
        // One record without prev_x: the whole file is ignored.
        FileCase{"RecordLackingPrevX",
                 R"({"main":{"width":1000,"height":700,"x":10,"y":10,"prev_y":0,)"
                 R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
                 1440, 900},
        FileCase{"NotJson", "{\"main\": {\"width\": 1000, \"hei", 1440, 900}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WindowStateTest, HiddenStartStaysHiddenWhateverTheFileSays) {
  write_state(R"({"main":{"width":1000,"height":700,"x":10,"y":10,"prev_x":0,"prev_y":0,)"
              R"("maximized":true,"visible":true,"decorated":true,"fullscreen":false}})");
  auto shell = launch({"--hidden"});
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  ASSERT_TRUE(server.wait_for_report("capture-load")) << shell.output();
  x11.sync();
  for (unsigned long window : x11.windows_titled("Tevani")) EXPECT_FALSE(x11.is_viewable(window));
  EXPECT_EQ(server.reports("load").front()["visibility"], "hidden");
}

TEST_F(WindowStateTest, TheCaptureRecordIsNeverAppliedButKept) {
  write_state(R"({"capture":{"width":300,"height":200,"x":5,"y":5,"prev_x":0,"prev_y":0,)"
              R"("maximized":true,"visible":true,"decorated":false,"fullscreen":false}})");
  auto [shell, window] = start_placed();
  ASSERT_TRUE(server.wait_for_report("capture-load")) << shell.output();
  auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->click("New note (Ctrl+Shift+Space)"));
  auto capture = wait_for_window("Quick capture");
  ASSERT_TRUE(capture) << shell.output();
  EXPECT_TRUE(wait_until([&] {
    auto geometry = x11.geometry(*capture);
    return geometry && geometry->width == 560 && geometry->height == 400;
  }));
  EXPECT_FALSE(x11.has_wm_state(*capture, "_NET_WM_STATE_MAXIMIZED_VERT"));
  quit(shell);
  const std::string saved = read_state();
  EXPECT_NE(saved.find("\"capture\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"main\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace tevani::e2e
