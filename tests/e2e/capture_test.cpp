// Quick capture on the real binary: the global shortcut, the capture window
// and its page.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The X protocol's own modifier bits, Shift being bit 0 and Control bit 2. Or'ed together they
// give 5, the combination the test with a rival application grabs.
constexpr unsigned shift_mask = 1;
constexpr unsigned control_mask = 4;
// Held down around the space key to make the shortcut that applies when the settings name no
// usable one.
const std::vector<std::string> default_keys{"Control_L", "Shift_L"};

// Shared steps for the tests below: start the shell with both pages loaded, press the shortcut,
// and wait for the window and for the page's own report of having been shown. The same shortcut
// shows and dismisses, so a test has to know which state it is in before pressing.
class CaptureTest : public ShellTest {
 protected:
  using ShellTest::ShellTest;
  // Starts the shell and waits until the main window's page has loaded.
  Process start(const std::optional<std::string>& settings = std::nullopt) {
    // Written before the shell is launched, so that the settings are there when it starts. The
    // folder is created first because an ofstream does not create missing folders.
    if (settings) {
      const auto dir = desktop.config_home() / "app.thequill.desktop";
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "settings.json") << *settings;
    }
    auto shown = start_shown();
    // The hidden capture window's page too: a summons before it has loaded
    // would find no listener.
    EXPECT_TRUE(server.wait_for_report("capture-load")) << shown.shell.output();
    // The shell is a member of a local, which a return statement does not move by itself.
    return std::move(shown.shell);
  }

  void press_shortcut() { x11.press_key("space", default_keys); }

  // Passing false is how the tests wait for the window to leave the screen after a dismissal.
  std::optional<unsigned long> wait_for_capture(bool viewable = true) {
    return wait_for_window("Quick capture", viewable);
  }

  // A snapshot that does not wait. A test that expects no further event first waits for something
  // that happens later, or a late report would go unnoticed.
  std::size_t shown_events() { return server.reports("capture-shown").size(); }

  // Summons the window and waits until it is up, focused and told so.
  unsigned long summon(std::size_t events_before = 0) {
    // The parameter is the number of shown reports already received: after one earlier summons,
    // summon(1) waits for the second report instead of being satisfied by the first. The focus is
    // waited for as well, because a press dismisses the window only once it is in front and
    // focused. Failures here do not stop the test; a missing window comes back as 0 for the caller
    // to check.
    press_shortcut();
    auto window = wait_for_capture();
    EXPECT_TRUE(window);
    EXPECT_TRUE(server.wait_for_report("capture-shown", events_before + 1));
    EXPECT_TRUE(wait_until([&] { return x11.active_window() == window; }));
    return window.value_or(0);
  }
};

TEST_F(CaptureTest, TheShortcutShowsTheWindowOverTheMainWindowAndDismissesIt) {
  auto shell = start();
  const unsigned long window = summon();
  ASSERT_NE(window, 0u) << shell.output();
  auto geometry = x11.geometry(window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 560);
  EXPECT_EQ(geometry->height, 400);
  auto extents = x11.frame_extents(window).value_or(std::vector<long>{0, 0, 0, 0});
  // The centre should be at 960, 540: a 560 by 400 window placed at 680, 340 hits it exactly.
  // Whether the frame is counted in the centring shifts the result by part of its borders, hence a
  // tolerance of both borders on that axis plus 2 pixels.
  EXPECT_LE(std::labs(geometry->x + geometry->width / 2 - 960), extents[0] + extents[1] + 2);
  EXPECT_LE(std::labs(geometry->y + geometry->height / 2 - 540), extents[2] + extents[3] + 2);
  EXPECT_TRUE(x11.has_wm_state(window, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(x11.has_wm_state(window, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(server.reports("capture-shown").front()["path"], "/capture");

  press_shortcut();  // in front and focused: dismissed
  EXPECT_TRUE(wait_for_capture(false)) << shell.output();
  EXPECT_EQ(shown_events(), 1u);
  EXPECT_EQ(shell.output().find("[capture]"), std::string::npos) << shell.output();
}

TEST_F(CaptureTest, APageThatWanderedOffIsSentBackWithoutTheEvent) {
  // Set before the start, since the capture page is already fetched while its window is hidden.
  server.redirect_once("/capture", "/capture/?away=1");
  auto shell = start();
  summon();
  auto away =
      server.wait_for_report("load", 2);  // the main page, then /second.html in the capture window
  ASSERT_TRUE(away) << shell.output();
  EXPECT_EQ((*away)["path"], "/second.html");
  press_shortcut();  // dismiss
  ASSERT_TRUE(wait_for_capture(false));
  press_shortcut();  // summon again: back to /capture
  ASSERT_TRUE(wait_for_capture());
  // The first of these reports came during the start, so the second shows that the summons loaded
  // the page again.
  auto back = server.wait_for_report("capture-load", 2);
  ASSERT_TRUE(back) << shell.output();
  EXPECT_EQ((*back)["path"], "/capture");
  // The one event belongs to the first summons; the page that had to be sent back is not told.
  EXPECT_EQ(shown_events(), 1u);
}

TEST_F(CaptureTest, HoldingTheKeysSummonsOnce) {
  auto shell = start();
  x11.key_down("Control_L");
  x11.key_down("Shift_L");
  x11.key_down("space");
  // The window has to be up before the repeats begin, because that is when a repeat mistaken for a
  // new press could dismiss it.
  ASSERT_TRUE(wait_for_capture()) << shell.output();
  // Auto-repeat keeps pressing while the keys are held.
  for (int i = 0; i < 5; ++i) x11.key_down("space");
  ASSERT_TRUE(server.wait_for_report("capture-shown"));
  x11.key_up("space");
  x11.key_up("Shift_L");
  x11.key_up("Control_L");
  // A second summons after the release, which also proves the first is settled.
  EXPECT_TRUE(
      wait_until([&] { return x11.active_window() == x11.window_titled("Quick capture"); }));
  // A new press after the release, so it dismisses the window. Had the five repeats each toggled
  // it, it would have ended up hidden and this press would have shown it again, with a further
  // event.
  press_shortcut();
  EXPECT_TRUE(wait_for_capture(false)) << shell.output();
  EXPECT_EQ(shown_events(), 1u);
}

struct LockCase {
  const char* name;
  const char* lock_key;
};

// GoogleTest finds this by its parameter type and prints the name instead of the raw bytes of the
// case.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockTest : public CaptureTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, TheShortcutWorksWithTheLockOn) {
  auto shell = start();
  // An active lock adds its own modifier bit to every key event, and an X key grab matches
  // modifiers exactly, so a grab for Control and Shift alone would miss this press.
  x11.press_key(GetParam().lock_key);  // toggles the lock on
  press_shortcut();
  EXPECT_TRUE(wait_for_capture()) << shell.output();
  // Turns the lock off again. The check before it is an EXPECT so that this still runs when the
  // window does not appear.
  x11.press_key(GetParam().lock_key);
}

// The generated names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Locks, LockTest,
                         ::testing::Values(LockCase{"CapsLock", "Caps_Lock"},
                                           LockCase{"NumLock", "Num_Lock"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CaptureTest, AnExtraModifierDoesNotFire) {
  auto shell = start();
  // Instead of waiting for nothing to happen, a real press follows. Had this one fired too, the
  // window would end up dismissed or the page told twice, and the checks below would fail.
  x11.press_key("space", {"Control_L", "Shift_L", "Alt_L"});
  press_shortcut();  // the real one after it: shown, and told once
  ASSERT_TRUE(wait_for_capture()) << shell.output();
  ASSERT_TRUE(server.wait_for_report("capture-shown"));
  EXPECT_EQ(shown_events(), 1u);
  EXPECT_TRUE(x11.is_viewable(*x11.window_titled("Quick capture")));
}

struct SettingsCase {
  const char* name;
  // The raw content of settings.json, which need not be valid JSON.
  std::string settings;
  std::vector<std::string> keys;  // modifiers, then the key
  // The exact "[capture]" lines expected, each with its newline; empty means that nothing may be
  // reported.
  std::string stderr_lines;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsTest : public CaptureTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, TheConfiguredShortcutOrTheDefault) {
  auto shell = start(GetParam().settings);
  auto keys = GetParam().keys;
  // The last entry is the key and the rest are held: Control_L, Alt_L, n becomes n with two
  // modifiers, while F9 alone leaves none. The list is a copy, as the parameter itself is const.
  const std::string key = keys.back();
  keys.pop_back();
  x11.press_key(key, keys);
  EXPECT_TRUE(wait_for_capture()) << shell.output();
  std::string lines;
  std::istringstream output(shell.output());
  for (std::string line; std::getline(output, line);)
    if (line.starts_with("[capture]")) lines += line + "\n";
  EXPECT_EQ(lines, GetParam().stderr_lines);
}

// Two valid shortcuts, one with stray spaces and lower case; two strings that do not parse, which
// are reported and replaced by the default; and a number, an empty string and a file that is not
// JSON, which fall back to the default silently.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsTest,
    ::testing::Values(
        SettingsCase{"SpacedAndLowerCase",
                     R"({"captureShortcut": "  ctrl + alt + n  "})",
                     {"Control_L", "Alt_L", "n"},
                     ""},
        SettingsCase{"FunctionKeyAlone", R"({"captureShortcut": "F9"})", {"F9"}, ""},
        SettingsCase{"ModifiersOnly",
                     R"({"captureShortcut": "Control+Shift"})",
                     {"Control_L", "Shift_L", "space"},
                     "[capture] invalid shortcut \"Control+Shift\"\n"},
        SettingsCase{"ModifierAfterKey",
                     R"({"captureShortcut": "N+Ctrl"})",
                     {"Control_L", "Shift_L", "space"},
                     "[capture] invalid shortcut \"N+Ctrl\"\n"},
        SettingsCase{"ANumber", R"({"captureShortcut": 5})", {"Control_L", "Shift_L", "space"}, ""},
        SettingsCase{
            "EmptyString", R"({"captureShortcut": ""})", {"Control_L", "Shift_L", "space"}, ""},
        SettingsCase{"NotJson", "captureShortcut = F9", {"Control_L", "Shift_L", "space"}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CaptureTest, ADefaultHeldByAnotherApplicationIsReportedAndTheShellRuns) {
  // A separate connection to the display, as another application would have. X grants a key
  // combination to one client at a time, so it must be grabbed before the shell starts and held
  // until the test ends.
  X11 other(desktop.display());
  other.grab_key("space", control_mask | shift_mask);
  auto shell = start();
  std::string lines;
  std::istringstream output(shell.output());
  for (std::string line; std::getline(output, line);)
    if (line.starts_with("[capture]")) lines += line + "\n";
  EXPECT_EQ(
      lines,
      "[capture] could not register \"CommandOrControl+Shift+Space\": HotKey already registered: "
      "CommandOrControl+Shift+Space\n");
  EXPECT_TRUE(shell.running());
}

// Under window managers that follow a window's type and Motif hints (openbox
// offers minimising on every window but toolbars and menus). GNOME's also
// refuses to minimise any window kept off the taskbar; IceWM only goes by
// the hints.
class CaptureActionsTest : public CaptureTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  // Possible because CaptureTest inherits the constructors of ShellTest; the other capture tests
  // use the default session.
  CaptureActionsTest() : CaptureTest(Session::x11, Tray::stand_in, GetParam()) {}
};

// The window manager's own list of what it offers on each window: the capture
// window, declared neither minimizable nor maximizable, is offered neither,
// while the main window keeps everything a normal window has.
TEST_P(CaptureActionsTest, TheWindowManagerOffersMinimiseAndMaximiseOnTheMainWindowOnly) {
  // Not start(), which gives back only the shell: the main window's id is needed below, so the
  // wait for the capture page is repeated here.
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(server.wait_for_report("capture-load")) << shown.shell.output();
  const unsigned long capture = summon();
  ASSERT_NE(capture, 0u) << shown.shell.output();
  // Read after the summons, because a window manager keeps this list for windows it manages, and a
  // window that was never shown has none yet.
  const auto main_actions = x11.atoms(shown.window, "_NET_WM_ALLOWED_ACTIONS");
  const auto capture_actions = x11.atoms(capture, "_NET_WM_ALLOWED_ACTIONS");
  struct Case {
    const char* action;
    bool on_main, on_capture;
  };
  for (const Case& c :
       {Case{"_NET_WM_ACTION_MINIMIZE", true, false},
        Case{"_NET_WM_ACTION_MAXIMIZE_HORZ", true, false},
        Case{"_NET_WM_ACTION_MAXIMIZE_VERT", true, false},
        Case{"_NET_WM_ACTION_RESIZE", true, false}, Case{"_NET_WM_ACTION_MOVE", true, true},
        Case{"_NET_WM_ACTION_CLOSE", true, true}}) {
    // Each row checks presence or absence. The move and close rows expect true on both windows, so
    // an empty or unreadable list cannot pass as "not offered".
    EXPECT_EQ(std::ranges::count(main_actions, c.action) > 0, c.on_main) << "main: " << c.action;
    EXPECT_EQ(std::ranges::count(capture_actions, c.action) > 0, c.on_capture)
        << "capture: " << c.action;
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CaptureActionsTest,
                         ::testing::Values(WindowManager::mutter, WindowManager::icewm),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                           // Everything but mutter is named IceWM, so a third window manager needs
                           // a name of its own here, or two tests would share one.
                           return info.param == WindowManager::mutter ? "Gnome" : "IceWM";
                         });

TEST_F(CaptureTest, ClosingHidesAndTheNextSummonsShowsTheSamePage) {
  auto shell = start();
  const unsigned long window = summon();
  x11.request_close(window);
  ASSERT_TRUE(wait_for_capture(false)) << shell.output();
  // One event was already reported before the close, so this waits for the second.
  summon(1);
  // Still one request and one load after two summonses: closing hid the window and kept its page.
  EXPECT_EQ(server.requests("/capture"), 1u);
  EXPECT_EQ(server.reports("capture-load").size(), 1u);
}

TEST_F(CaptureTest, ASummonsWhileTheMainPageStillLoadsShowsTheCapturePageAndTellsItOnce) {
  server.hold_once("/");  // the main window's page stays on its way
  // Not start(), which waits for the main page to load, and that page is being held back.
  auto shell = launch();
  ASSERT_TRUE(wait_until([&] { return server.held() == 1; })) << shell.output();
  ASSERT_TRUE(wait_for_window("Tevani")) << shell.output();

  const unsigned long window = summon();
  ASSERT_NE(window, 0u) << shell.output();
  auto loads = server.reports("capture-load");
  ASSERT_EQ(loads.size(), 1u) << shell.output();
  EXPECT_EQ(loads[0]["path"], "/capture");
  // The page that was told is the very one that loaded, not a later copy of it.
  EXPECT_EQ(server.reports("capture-shown")[0]["instance"], loads[0]["instance"]);
  EXPECT_TRUE(server.reports("load").empty()) << "the main page was meant to be still loading";

  // The main page arriving later neither loads the capture page again nor tells it twice.
  server.release_held();
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  press_shortcut();  // dismissed: the summons before is settled
  ASSERT_TRUE(wait_for_capture(false)) << shell.output();
  EXPECT_EQ(shown_events(), 1u);
  EXPECT_EQ(server.requests("/capture"), 1u);
}

TEST_F(CaptureTest, UnreachableAtStartUpAndBackTenSecondsLaterASummonsShowsTheCapturePage) {
  server.stop_listening();
  const auto started = std::chrono::steady_clock::now();
  auto shell = launch();
  // The capture window gets the offline page and its retries, as the main window does.
  auto offline_lines = [&] {
    // Counts how often the capture window has reported the offline page.
    std::size_t count = 0;
    for (const auto& line : lines_starting(shell.output(), "[webview] capture: "))
      if (line.find("cannot be reached; showing the offline page") != std::string::npos) ++count;
    return count;
  };
  // A second line means that at least one retry has also failed, so the window is in its retry
  // cycle and not just at its first attempt.
  ASSERT_TRUE(wait_until([&] { return offline_lines() >= 2; }, 30s)) << shell.output();
  ASSERT_TRUE(wait_until([&] { return std::chrono::steady_clock::now() - started >= 10s; }, 15s));
  server.listen_again();

  const auto back = std::chrono::steady_clock::now();
  press_shortcut();
  ASSERT_TRUE(wait_for_capture()) << shell.output();
  auto shown = server.wait_for_report("capture-shown", 1, 15s);
  ASSERT_TRUE(shown) << shell.output();
  // The wait above allows 15 seconds, more than this limit, so a slow recovery fails here with the
  // time it took.
  EXPECT_LT(std::chrono::steady_clock::now() - back, 10s);
  EXPECT_EQ((*shown)["path"], "/capture");
  auto load = server.wait_for_report("capture-load");
  ASSERT_TRUE(load);
  EXPECT_EQ((*load)["instance"], (*shown)["instance"]);
  EXPECT_EQ(shown_events(), 1u);
}

struct HideCase {
  const char* name;
  bool second_origin;
};

void PrintTo(const HideCase& c, std::ostream* os) { *os << c.name; }

class CaptureBridgeTest : public CaptureTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(CaptureBridgeTest, TheCapturePageMayHideItsWindowAndNothingElse) {
  // An empty host leaves the redirect a plain path on the origin the shell started from; otherwise
  // the same page is served from localhost, a different origin to the web engine.
  const std::string host =
      GetParam().second_origin ? "http://localhost:" + std::to_string(TEVANI_TEST_PORT) : "";
  server.redirect_once("/capture", host + "/capture/?probe=1&hide=1");
  auto shell = start();
  // summon() would not do here: it waits for the window to be visible and focused, and this page
  // may hide it before either is seen.
  press_shortcut();  // the page hides its window as soon as it is shown
  auto probe = server.wait_for_report("capture-probe");
  ASSERT_TRUE(probe) << shell.output();
  EXPECT_EQ((*probe)["hide"], (json{{"ok", true}, {"value", nullptr}}));
  // The main page may ask for this size, but the capture page may not, on either origin.
  EXPECT_EQ(
      (*probe)["size"],
      (json{{"ok", false}, {"error", "Command plugin:window|inner_size not allowed by ACL"}}));
  EXPECT_TRUE(wait_for_capture(false)) << shell.output();
}

INSTANTIATE_TEST_SUITE_P(Origins, CaptureBridgeTest,
                         ::testing::Values(HideCase{"ProductionOrigin", false},
                                           HideCase{"SecondOrigin", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
