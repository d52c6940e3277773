// What a hostile page can hand to the desktop through the real binary: local
// files, programs' URL schemes, script and data URLs, and floods of links.
// Stand-in handlers for every scheme and file type involved record each start,
// so a URL handed over by mistake is caught, not merely unanswered.
#include <algorithm>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

class HostileLinksTest : public ShellTest {
 protected:
  HostileLinksTest() {
    desktop.install_url_handler();
    desktop.install_trap_handlers();
  }
};

// The URLs of the attacks; each must start nothing, however the page asks.
struct Target {
  const char* name;
  std::string url;
};

const Target password_file{"PasswordFile", "file:///etc/passwd"};
const Target program_folder{"ProgramFolder", "file:///usr/bin/"};
const Target windows_share{"WindowsShare", "smb://host/share"};
const Target secure_shell{"SecureShell", "ssh://host"};
const Target editor{"EditorHandler", "vscode://file/x"};
const Target game{"GameLauncher", "steam://run/1"};
const Target data_document{"DataDocument", "data:text/html,<p>generated</p>"};
const Target script{"Script", "javascript:void(document.title='ran')"};

// The stand-in handlers catch each of these URLs when the desktop is asked
// to open it, so the attacks below would see a wrong hand-off.
TEST_F(HostileLinksTest, TheTrapHandlersCatchEveryAttackHandedToTheDesktop) {
  for (const auto& target : {password_file, program_folder, windows_share, secure_shell, editor,
                             game, data_document, script}) {
    auto gio = Process::start({{"/usr/bin/gio", "open", target.url},
                               desktop.environment(),
                               desktop.root() / "gio.log",
                               -1,
                               {}});
    gio.wait_exit(std::chrono::seconds(20));
    EXPECT_TRUE(wait_until([&] { return desktop.trapped_starts().size() == 1; }))
        << target.url << ": " << gio.output();
    std::filesystem::remove(desktop.root() / "trapped-starts");
  }
  EXPECT_TRUE(desktop.opened_urls().empty());
}

// How the page asks: window.open from a click, a link aimed at a new window,
// a plain link.
enum class Way { window_open, new_window_link, link };

// What answers the page.
enum class Answer {
  shell_refuses,  // the shell, with one line on standard error
  engine_stops,   // the engine itself: a web page's link to a local file, a
                  // script URL (run in the page), a page sending itself to a
                  // generated document
};

struct Attack {
  Target target;
  Way way;
  Answer answer;
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.target.name; }

class AttackTest : public HostileLinksTest, public ::testing::WithParamInterface<Attack> {};

TEST_P(AttackTest, StartsNothing) {
  const auto& [target, way, answer] = GetParam();
  const std::string after = server.outside_url("/outside/embedded.html?after");
  const char* way_name = way == Way::window_open ? "open" : way == Way::link ? "link" : "blank";
  auto shell = start_on("/attack.html?way=" + std::string(way_name) +
                        "&url=" + url_component(target.url) + "&after=" + url_component(after));
  click_main_window();
  // The frame the page sends elsewhere after the click is handed to the
  // desktop once the click's own request has been decided.
  ASSERT_TRUE(wait_for_opened(after)) << shell.output();
  EXPECT_TRUE(desktop.trapped_starts().empty()) << desktop.trapped_starts().front();
  EXPECT_EQ(desktop.opened_urls(), std::vector<std::string>{after});
  const std::string refusal =
      way == Way::link ? "[links] main: refused " : "[links] main: refused a new window for ";
  const auto refusals = lines_starting(shell.output(), refusal);
  if (answer == Answer::shell_refuses)
    EXPECT_EQ(refusals.size(), 1u) << shell.output();
  else
    EXPECT_TRUE(refusals.empty()) << shell.output();
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_EQ(x11.viewable_windows_of_class("app.thequill.desktop").size(), 1u);
  EXPECT_TRUE(shell.running());
}

constexpr Answer refuses = Answer::shell_refuses;
constexpr Answer engine = Answer::engine_stops;

INSTANTIATE_TEST_SUITE_P(
    Attacks, AttackTest,
    ::testing::Values(
        Attack{password_file, Way::window_open, refuses},
        Attack{password_file, Way::new_window_link, engine},
        Attack{password_file, Way::link, engine}, Attack{program_folder, Way::window_open, refuses},
        Attack{program_folder, Way::new_window_link, engine},
        Attack{program_folder, Way::link, engine}, Attack{windows_share, Way::window_open, refuses},
        Attack{windows_share, Way::new_window_link, refuses},
        Attack{windows_share, Way::link, refuses}, Attack{secure_shell, Way::window_open, refuses},
        Attack{secure_shell, Way::new_window_link, refuses},
        Attack{secure_shell, Way::link, refuses}, Attack{editor, Way::window_open, refuses},
        Attack{editor, Way::new_window_link, refuses}, Attack{editor, Way::link, refuses},
        Attack{game, Way::window_open, refuses}, Attack{game, Way::new_window_link, refuses},
        Attack{game, Way::link, refuses}, Attack{data_document, Way::window_open, refuses},
        Attack{data_document, Way::new_window_link, refuses},
        Attack{data_document, Way::link, engine}, Attack{script, Way::window_open, refuses},
        Attack{script, Way::new_window_link, refuses}, Attack{script, Way::link, engine}),
    [](const auto& test) {
      const Way way = test.param.way;
      const char* name = way == Way::window_open       ? "WindowOpen"
                         : way == Way::new_window_link ? "NewWindowLink"
                                                       : "Link";
      return std::string(name) + test.param.target.name;
    });

// A host in its ASCII (punycode) form is a web address like any other.
TEST_F(HostileLinksTest, ALinkToAnAsciiEncodedHostGoesToTheBrowser) {
  const std::string href = "http://xn--n3h.other.test/";
  auto shell = start_on("/click.html?href=" + url_component(href));
  click_main_window();
  ASSERT_TRUE(wait_for_opened(href)) << shell.output();
  EXPECT_EQ(desktop.opened_urls(), std::vector<std::string>{href});
  EXPECT_TRUE(desktop.trapped_starts().empty());
  EXPECT_EQ(server.reports("load").size(), 1u);
}

// --- floods ------------------------------------------------------------------

std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

class FloodTest : public HostileLinksTest {
 protected:
  // Runs the flood page until it is done, then clicks its link to `after`
  // and waits until that link has been handed off: by then every decision
  // about the flood has been made. Returns what the desktop was asked to open.
  std::vector<std::string> run_flood(Process& shell, const std::string& after) {
    auto done = server.wait_for_report("flood-done", 1, std::chrono::seconds(60));
    EXPECT_TRUE(done) << shell.output();
    if (!done) return {};
    flood = *done;
    click_main_window();
    EXPECT_TRUE(wait_for_opened(after)) << shell.output();
    return desktop.opened_urls();
  }

  std::vector<std::string> drop_lines(const Process& shell) const {
    return lines_starting(shell.output(), "[links] main: not handing ");
  }

  nlohmann::json flood;
};

// A page sending itself to one site after another: the first twenty go to
// the browser, the rest are dropped with one line, and a click still works.
TEST_F(FloodTest, ARedirectLoopHandsOffTwentyAndSaysSoOnce) {
  const std::string after = server.outside_url("/outside/page.html?after");
  auto shell =
      start_on("/flood.html?mode=redirect&count=40&every=100&after=" + url_component(after));
  const auto opened = run_flood(shell, after);
  ASSERT_EQ(flood["tries"], 40);
  // Twenty of them fit ten seconds only when the forty did.
  ASSERT_LT(flood["span"].get<double>(), 9000.0) << "the page was too slow for an exact count";
  std::vector<std::string> expected{after};
  for (int n = 0; n < 20; ++n)
    expected.push_back(server.outside_url("/outside/page.html?n=" + std::to_string(n)));
  EXPECT_EQ(sorted(opened), sorted(expected));
  const auto drops = drop_lines(shell);
  ASSERT_EQ(drops.size(), 1u) << shell.output();
  EXPECT_NE(drops[0].find("page.html?n=20 "), std::string::npos) << drops[0];
  EXPECT_TRUE(desktop.trapped_starts().empty());
  EXPECT_EQ(server.requests("/outside/page.html"), 0u);
  EXPECT_EQ(server.reports("load").size(), 1u);
}

// A frame sent to the same outside page every tenth of a second for three
// seconds: the page goes to the browser at the start and once more two
// seconds later; each run of drops after a hand-off is one line.
TEST_F(FloodTest, AFrameResetAgainAndAgainHandsOffOnceEveryTwoSeconds) {
  const std::string after = server.outside_url("/outside/page.html?after");
  auto shell = start_on("/flood.html?mode=frame&for=3000&every=100&after=" + url_component(after));
  const auto opened = run_flood(shell, after);
  ASSERT_GE(flood["tries"], 21);
  const std::string embedded = server.outside_url("/outside/embedded.html");
  EXPECT_EQ(sorted(opened), sorted({embedded, embedded, after}));
  EXPECT_EQ(drop_lines(shell).size(), 2u) << shell.output();
  EXPECT_TRUE(desktop.trapped_starts().empty());
  EXPECT_EQ(server.requests("/outside/embedded.html"), 0u);
  EXPECT_EQ(server.reports("load").size(), 1u);
}

}  // namespace
}  // namespace tevani::e2e
