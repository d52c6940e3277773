// Everyday resilience and comfort of the real binary: a dying web process,
// an unreachable server, spelling, the desktop's colour scheme, the web
// process sandbox and notifications.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "support/bus_service.hpp"
#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

// Disturbs what the shell depends on, from its web processes and server to the desktop's services,
// and checks how it copes. Evidence comes from three sides: reports that pages send to the fixture
// server, "[webview]" lines in the shell's output, and pixels read from the screen. Since the
// shell reacts in its own time, checks mostly poll until a condition holds. Report counts add up
// over a test, so each later wait asks for a higher number than the one before.
constexpr const char* web_process_name = "WebKitWebProces";  // as the kernel shortens it
// Packed as red, green, blue from the high byte down, the same layout as the pixels read from the
// screen. The comparison is exact, so a colour one shade off counts as another page.
constexpr unsigned long page_background = 0xf6f5f2;          // the shell's own pages

class ResilienceTest : public ShellTest {
 protected:
  // Polls because web processes may not have started yet. On a timeout the list is empty, and a
  // loop over it does nothing, so a caller that needs a process has to check for that.
  std::vector<pid_t> web_processes(Process& shell) {
    std::vector<pid_t> found;
    wait_until([&] { return !(found = descendants_named(shell.pid(), web_process_name)).empty(); });
    return found;
  }

  // The colour at a point of the window's client area.
  std::optional<unsigned long> colour_at(unsigned long window, int x, int y) {
    // Pixels are read in screen coordinates, so the client area's origin is added to the point.
    auto area = x11.geometry(window);
    if (!area) return std::nullopt;
    auto pixels = x11.pixels(area->x + x, area->y + y, 1, 1);
    if (pixels.empty()) return std::nullopt;
    return pixels.front();
  }

  // The point near the corner keeps clear of the button in the middle. A colour that cannot be
  // read is nullopt, which never equals the background, so polling goes on.
  bool shows_shell_page(unsigned long window, std::chrono::milliseconds timeout = 20s) {
    return wait_until([&] { return colour_at(window, 12, 12) == page_background; }, timeout);
  }
};

// The spell-checking library loads its dictionary providers only to check spelling.
bool loaded_spelling_provider(pid_t pid) { return maps_file(pid, "/enchant-2/enchant_"); }

// Joins the matching "[webview]" lines, one per line; no match gives an empty string, which the
// tests compare against.
std::string lines_of(const Process& shell, const std::string& needle) {
  std::string found;
  for (const auto& line : lines_starting(shell.output(), "[webview]"))
    if (line.find(needle) != std::string::npos) found += line + "\n";
  return found;
}

TEST_F(ResilienceTest, AKilledWebProcessReloadsThePageAndASecondDeathOffersAReloadButton) {
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  auto& shell = shown.shell;

  // SIGKILL cannot be caught, so the process ends with no chance to tell the shell anything.
  for (pid_t pid : web_processes(shell)) kill(pid, SIGKILL);
  ASSERT_TRUE(server.wait_for_report("load", 2)) << shell.output();
  EXPECT_NE(
      lines_of(shell, "main: the page's web process ended (it crashed); loading the page again"),
      "")
      << shell.output();

  // A second death within the minute: the page is not loaded by itself again.
  for (pid_t pid : web_processes(shell)) kill(pid, SIGKILL);
  // The needle holds "ended again", which the first death's message, "ended (it crashed)", does
  // not contain, so that earlier line cannot satisfy this wait.
  ASSERT_TRUE(wait_until([&] {
    return !lines_of(shell, "main: the page's web process ended again").empty();
  })) << shell.output();
  ASSERT_TRUE(shows_shell_page(shown.window)) << shell.output();
  // No third load may arrive here; otherwise the wait for load 3 after the click would not prove
  // that the button caused it.
  EXPECT_FALSE(server.wait_for_report("load", 3, 1500ms));

  // Its button, in the middle of the window, brings the application back.
  x11.click_centre(shown.window);
  auto reloaded = server.wait_for_report("load", 3);
  ASSERT_TRUE(reloaded) << shell.output();
  EXPECT_EQ((*reloaded)["href"], server.url("/"));
  EXPECT_TRUE(shell.running());
}

TEST_F(ResilienceTest, AnUnreachableServerShowsTheOfflinePageUntilItAnswersAgain) {
  // Done before the launch, so that the very first load already fails.
  server.stop_listening();
  auto shell = launch();
  auto window = wait_for_window("Tevani");
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_until([&] {
    return !lines_of(shell, "cannot be reached; showing the offline page").empty();
  })) << shell.output();
  ASSERT_TRUE(shows_shell_page(*window)) << shell.output();
  // It keeps trying while the server is away.
  ASSERT_TRUE(wait_until([&] {
    // Two lines are asked for because the first failure already accounts for one.
    return lines_starting(shell.output(), "[webview] main: ").size() >= 2;
  })) << shell.output();

  server.listen_again();
  const auto back = std::chrono::steady_clock::now();
  // The wait is longer than the 10 s limit below, so a recovery that is slightly late fails on its
  // measured time and not as a missing report.
  auto load = server.wait_for_report("load", 1, 15s);
  ASSERT_TRUE(load) << shell.output();
  EXPECT_LT(std::chrono::steady_clock::now() - back, 10s);
  EXPECT_EQ((*load)["href"], server.url("/"));
  EXPECT_TRUE(wait_until([&] { return colour_at(*window, 12, 12) != page_background; }));
}

TEST_F(ResilienceTest, AnHttpErrorPageIsShownAsTheServerSentIt) {
  // A 503 is still an answer from a reachable server, so its page must load and report like any
  // other.
  server.set_start_page("/__status?code=503");
  auto shell = launch();
  auto load = server.wait_for_report("load");
  ASSERT_TRUE(load) << shell.output();
  EXPECT_EQ((*load)["href"], server.url("/__status?code=503"));
  EXPECT_EQ(lines_of(shell, "offline page"), "");
}

TEST_F(ResilienceTest, PrintingFromThePageOpensThePrintDialog) {
  auto shown = start_shown({.page = "/print.html"});
  ASSERT_TRUE(shown);
  x11.click_centre(shown.window);
  // The page's own report separates a click that never reached it from a dialog that failed to
  // open.
  ASSERT_TRUE(server.wait_for_report("printing")) << shown.shell.output();
  EXPECT_TRUE(wait_for_window("Print")) << shown.shell.output();
}

TEST_F(ResilienceTest, AMisspelledWordIsMarkedInATextArea) {
  auto shown = start_shown({.page = "/spell.html", .report = "spell-ready"});
  ASSERT_TRUE(shown);
  auto& shell = shown.shell;
  auto& ready = shown.report;
  auto area = x11.geometry(shown.window);
  ASSERT_TRUE(area);
  // The page reports its box in its own units, and the scale turns them into screen pixels: at
  // scale 2, an x of 10 lies 20 pixels from the client area's left edge.
  const double scale = ready["scale"];
  const int left = area->x + static_cast<int>(double(ready["x"]) * scale);
  const int top = area->y + static_cast<int>(double(ready["y"]) * scale);
  const int width = static_cast<int>(double(ready["width"]) * scale);
  const int height = static_cast<int>(double(ready["height"]) * scale);
  auto red_pixels = [&] {
    std::size_t count = 0;
    for (unsigned long colour : x11.pixels(left, top, width, height)) {
      const unsigned long r = colour >> 16, g = (colour >> 8) & 0xff, b = colour & 0xff;
      // Strong red with little green and blue: 0xe01b24 splits into 224, 27, 36 and counts, while
      // white fails on green and blue.
      if (r >= 160 && g <= 110 && b <= 110) ++count;
    }
    return count;
  };

  // Dictionaries cost memory: nothing is loaded before the user types.
  x11.click(left + width / 2, top + height / 2);
  // Waiting for the click's report makes the next check cover a field that has been clicked but
  // not typed in.
  ASSERT_TRUE(server.wait_for_report("clicked")) << shell.output();
  EXPECT_FALSE(loaded_spelling_provider(shell.pid()));
  for (const char* key : {"w", "r", "o", "l", "d", "space"}) x11.press_key(key);
  // Six keys make six reports, the last one after the space that ends the word.
  auto typed = server.wait_for_report("typed", 6);
  ASSERT_TRUE(typed) << shell.output();
  EXPECT_EQ((*typed)["text"], "wrold ");
  EXPECT_TRUE(loaded_spelling_provider(shell.pid()));
  EXPECT_TRUE(wait_until([&] { return red_pixels() > 0; }, 10s)) << shell.output();

  // A correct word gets no mark: clear the field and type one.
  for (int i = 0; i < 6; ++i) x11.press_key("BackSpace");
  for (const char* key : {"w", "o", "r", "l", "d", "space"}) x11.press_key(key);
  // Six reports from the first word, six from the backspaces and six from the second word make 18.
  ASSERT_TRUE(server.wait_for_report("typed", 18)) << shell.output();
  EXPECT_TRUE(wait_until([&] { return red_pixels() == 0; }, 10s));
}

TEST_F(ResilienceTest, PagesFollowTheDesktopColourSchemeWithoutAReload) {
  // Atomic, so the portal's callback can read it from whatever thread serves the bus while the
  // test changes it.
  std::atomic<unsigned> scheme{1};  // prefer dark
  auto portal = BusService::settings_portal(desktop.bus_address(), [&] { return scheme.load(); });
  server.set_start_page("/scheme.html");
  auto shell = launch();
  auto last_dark = [&] {
    auto reports = server.reports("scheme");
    // Before any report this is nullopt, which equals neither true nor false, so a page that has
    // said nothing is not taken for a light one.
    return reports.empty() ? std::optional<bool>() : std::optional<bool>(reports.back()["dark"]);
  };
  // The preference read at start-up, whether it arrived before or after the page.
  ASSERT_TRUE(wait_until([&] { return last_dark() == true; })) << shell.output();

  const auto changes = [&](unsigned value, bool dark) {
    // Stored before the signal goes out, so a shell that reads the setting again on the signal
    // gets the new value.
    scheme = value;
    portal->emit_color_scheme(value);
    return wait_until([&] { return last_dark() == dark; });
  };
  // The order makes each step flip the page: dark to light, to dark, to light. Going straight from
  // 2 to 0 would prove nothing, as the last report would already say light.
  EXPECT_TRUE(changes(2, false)) << shell.output();  // prefer light
  EXPECT_TRUE(changes(1, true)) << shell.output();
  EXPECT_TRUE(changes(0, false)) << shell.output();  // no preference: the light theme's own
  EXPECT_EQ(server.reports("load").size(), 1u);
  for (const auto& report : server.reports("scheme"))
    EXPECT_EQ(report["instance"], server.reports("load")[0]["instance"]);
}

TEST_F(ResilienceTest, WebProcessesRunInAMountNamespaceOfTheirOwn) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/bwrap"))
      << "bubblewrap is a dependency of the web engine";
  auto shell = launch();
  ASSERT_TRUE(server.wait_for_report("load")) << shell.output();
  // The link's text names the namespace, in the form mnt:[number], so two processes share one
  // exactly when their texts are equal.
  const auto own =
      std::filesystem::read_symlink("/proc/" + std::to_string(shell.pid()) + "/ns/mnt");
  const auto processes = web_processes(shell);
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(processes.empty()) << shell.output();
  for (pid_t pid : processes)
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt"), own)
        << pid;
  EXPECT_EQ(lines_of(shell, "without the sandbox"), "");
}

TEST_F(ResilienceTest, ApplicationPagesNotifyThroughTheDesktopAndOtherOriginsAreRefused) {
  BusService notifications(desktop.bus_address(), "org.freedesktop.Notifications",
                           "/org/freedesktop/Notifications",
                           R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)",
                           [](const BusCall& call) -> std::string {
                             // Replies are written as GVariant text, where a tuple of one needs
                             // its trailing comma. The 7 is the notification's id, and the
                             // ActionInvoked signal below must carry the same one.
                             if (call.method == "Notify") return "(uint32 7,)";
                             if (call.method == "GetCapabilities") return "(['actions', 'body'],)";
                             if (call.method == "GetServerInformation")
                               return "('stand-in', 'tests', '1', '1.2')";
                             return "";
                           });
  // The same server and port under another host name, which is enough to make it a different
  // origin.
  const std::string other = std::string("http://") + FixtureServer::payment_host + ":" +
                            std::to_string(server.port()) + "/notify.html";
  server.set_start_page("/notify.html?then=" + other);
  // Started hidden, so that the window's later appearance can be put down to the click on the
  // notification.
  auto shell = launch({"--hidden"});

  auto own = server.wait_for_report("notify");
  ASSERT_TRUE(own) << shell.output();
  EXPECT_EQ((*own)["permission"], "granted");
  auto notified = [&] {
    std::size_t count = 0;
    // Counts by the note's text, so a notification with other content does not disturb the total.
    for (const auto& call : notifications.calls())
      if (call.method == "Notify" && call.arguments.find("'Note saved'") != std::string::npos)
        ++count;
    return count;
  };
  ASSERT_TRUE(wait_until([&] { return notified() == 1; })) << shell.output();

  // The click on the notification brings the hidden main window forward;
  // the page's own click handler then goes on to the other origin.
  notifications.emit("ActionInvoked", "(uint32 7, 'default')");
  EXPECT_TRUE(wait_for_window("Tevani")) << shell.output();
  auto refused = server.wait_for_report("notify", 2);
  ASSERT_TRUE(refused) << shell.output();
  EXPECT_EQ((*refused)["host"],
            std::string(FixtureServer::payment_host) + ":" + std::to_string(server.port()));
  EXPECT_EQ((*refused)["permission"], "denied");
  // Still one: the page on the other origin added no notification of its own.
  EXPECT_EQ(notified(), 1u);
}

}  // namespace
}  // namespace tevani::e2e
