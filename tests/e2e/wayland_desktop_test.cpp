// The shell on a Wayland desktop that offers no X display: it comes up as a
// client of the compositor, and the desktop tells its programs which session
// they are in.
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

// Whether one line of the text holds every part.
bool has_line(const std::string& text, std::initializer_list<std::string_view> parts) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    bool all = true;
    for (auto part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

class WaylandDesktopTest : public ShellTest {
 protected:
  WaylandDesktopTest() : ShellTest(Session::wayland) {}
};

// The client's side of the protocol, printed by the Wayland library when
// WAYLAND_DEBUG asks for it, and the compositor's own account of its windows.
TEST_F(WaylandDesktopTest, ShellLoadsItsPageAsAClientOfTheCompositor) {
  auto shown = start_shown({.environment = {{"WAYLAND_DEBUG", "client"}}});
  ASSERT_TRUE(shown);
  const auto heard = [&](std::initializer_list<std::string_view> parts) {
    return wait_until([&] { return has_line(shown.shell.output(), parts); }, 10s);
  };
  EXPECT_TRUE(heard({"-> xdg_toplevel@", ".set_title(\"Tevani\")"}))
      << "the main window is no toplevel of the compositor";
  // What the desktop offers for a window to be raised on the user's behalf.
  EXPECT_TRUE(heard({"wl_registry@", ".global(", "\"xdg_activation_v1\""}));
  // The seat's keyboard came to the shell's window: GTK counts it active.
  EXPECT_TRUE(heard({"wl_keyboard@", ".enter("}));
  EXPECT_TRUE(wait_until([&] { return !desktop.focused_window().empty(); }))
      << "the compositor focused no window\n"
      << read_file(desktop.compositor_log());
  EXPECT_TRUE(shown.shell.running());
  if (HasFailure()) ADD_FAILURE() << shown.shell.output().substr(0, 20000);
}

// The desktop's keyboard is the user's: its keys reach the compositor's own
// shortcuts, and Alt+F4 takes the focused window off the screen.
TEST_F(WaylandDesktopTest, ItsKeyboardReachesTheCompositorsShortcuts) {
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(wait_until([&] { return !desktop.focused_window().empty(); }));
  ASSERT_TRUE(desktop.press_keys({"Alt_L", "F4"}));
  EXPECT_TRUE(wait_until([&] { return desktop.shown_windows().empty(); }))
      << read_file(desktop.compositor_log());
}

struct SessionCase {
  const char* name;
  Session session;
  const char* variables;  // DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE, "-" when unset
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class DesktopSessionTest : public ShellTest, public ::testing::WithParamInterface<SessionCase> {
 protected:
  DesktopSessionTest() : ShellTest(GetParam().session) {}
};

TEST_P(DesktopSessionTest, ProgramsSeeOnlyTheirSessionsDisplay) {
  EXPECT_EQ(session(), GetParam().session);
  auto program =
      launch({"-c", R"(echo "${DISPLAY:--} ${WAYLAND_DISPLAY:--} ${XDG_SESSION_TYPE:--}")"}, {},
             "/bin/sh");
  ASSERT_EQ(program.wait_exit(10s), 0) << program.output();
  std::string expected = GetParam().variables;
  const auto x_display = expected.find("$X");
  if (x_display != std::string::npos) expected.replace(x_display, 2, desktop.display());
  EXPECT_EQ(program.output(), expected + "\n");
  if (GetParam().session == Session::wayland) {
    EXPECT_TRUE(std::filesystem::is_socket(desktop.runtime_dir() / desktop.wayland_display()));
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, DesktopSessionTest,
                         ::testing::Values(SessionCase{"X11", Session::x11, "$X - -"},
                                           SessionCase{"Wayland", Session::wayland,
                                                       "- wayland-tevani wayland"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
