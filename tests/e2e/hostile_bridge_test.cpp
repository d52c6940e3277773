// Attacks on the page bridge of the real binary: pages and frames that are
// not the application's, or no longer shown, try to call, to read what others
// are owed, to exhaust the shell's memory and to act on other windows. Each
// is refused with nothing granted, and the shell keeps answering.
#include <fstream>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json kVersion{{"ok", true}, {"value", "1.47.0"}};

json refused(const std::string& command) {
  return {{"ok", false}, {"error", "Command " + command + " not allowed by ACL"}};
}

// A field of /proc/PID/status, in kB.
std::optional<long> status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return std::nullopt;
}

// Sets the process's peak resident size back to its current size.
bool reset_peak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

std::string listing(const std::filesystem::path& folder) {
  std::string names = "\nin " + folder.string() + ":";
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    names += " " + entry.path().lexically_relative(folder).string();
  return names;
}

class HostileBridgeTest : public ShellTest {
 protected:
  // Starts the shell on a page (a path of the application, or a whole URL)
  // and waits until it has loaded.
  Process start(const std::string& page) { return start_on({.page = page, .timeout = 40s}); }

  std::string payment_url(const std::string& path) const {
    return std::string("http://") + FixtureServer::payment_host + ":" +
           std::to_string(server.port()) + path;
  }

  bool maximized(unsigned long window) {
    x11.sync();
    return x11.has_wm_state(window, "_NET_WM_STATE_MAXIMIZED_VERT") ||
           x11.has_wm_state(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }

  void summon_capture() { x11.press_key("space", {"Control_L", "Shift_L"}); }
};

struct TransportCase {
  const char* name;
  const char* via;  // "scheme" or "message"
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

const auto kTransports = ::testing::Values(TransportCase{"Scheme", "scheme"},
                                           TransportCase{"MessageHandler", "message"});
const auto kTransportName = [](const auto& test) { return std::string(test.param.name); };

// --- a document on its way out -------------------------------------------

// What a page told the test through the shell's standard error when it could
// no longer fetch (see hostile.js, signal()): the text after `prefix`.
std::optional<std::string> signalled(const Process& shell, const std::string& prefix) {
  const auto lines = lines_starting(shell.output(), "[bridge] discarded a call to " + prefix);
  if (lines.empty()) return std::nullopt;
  const std::string& line = lines.front();
  const auto start = line.find(prefix) + prefix.size();
  const auto end = line.rfind(" with a wrong invoke key");
  return line.substr(start, end - start);
}

// The payment page sends the user back to the application; while the
// application's page is on its way, the view's address already names it, and
// the payment page calls with what the application would be granted.
TEST_F(HostileBridgeTest, APageBeingReplacedGetsNothingAndItsAnswersNeverReachTheNext) {
  server.hold_once("/hostile-app.html");
  auto shown = start_shown({.page = payment_url("/hostile-payment.html"), .timeout = 40s});
  ASSERT_TRUE(shown);
  auto& shell = shown.shell;
  x11.click_centre(shown.window);  // a user's click lets the page open a window
  ASSERT_TRUE(wait_until([&] { return server.held() >= 1; })) << shell.output();
  server.open_gate("leaving");
  std::optional<std::string> results;
  ASSERT_TRUE(
      wait_until([&] { return (results = signalled(shell, "payment-results ")).has_value(); }, 40s))
      << shell.output();
  const json calls = json::parse(*results);
  for (const auto& [name, result] : calls.items()) {
    // Refused at once, or never answered: the answer was held for a page
    // that did not stay.
    if (result != "no answer") {
      EXPECT_EQ(result["ok"], false) << name << ": " << result.dump();
      EXPECT_TRUE(result["error"].get<std::string>().ends_with("not allowed by ACL")) << result;
    }
  }
  server.release_held();
  auto follower = server.wait_for_report("follower", 1, 40s);
  ASSERT_TRUE(follower) << shell.output();
  EXPECT_EQ((*follower)["control"], kVersion);
  EXPECT_EQ((*follower)["strays"], (json{{"answers", json::array()}, {"fetches", json::array()}}));
  EXPECT_FALSE(maximized(shown.window));
  EXPECT_TRUE(x11.is_viewable(shown.window));
}

class LoadWithoutCommitTest : public HostileBridgeTest,
                              public ::testing::WithParamInterface<TransportCase> {};

// A load that turns into a download leaves the page where it was: a call
// made while the load was under way is refused (its answer waits until the
// load is over), and later calls are answered as before.
TEST_P(LoadWithoutCommitTest, APageStaysWhenItsLoadBecomesADownload) {
  // Held by the fixture server, then sent on to a file to save.
  server.redirect_once("/hostile-download.bin",
                       "/__held?path=%2F__download%3Fname%3Dsaved.txt%26body%3Dsaved");
  auto shell = start(std::string("/hostile-leave.html?via=") + GetParam().via);
  ASSERT_TRUE(wait_until([&] { return server.held() >= 1; })) << shell.output();
  server.open_gate("leaving");
  ASSERT_TRUE(wait_until([&] { return signalled(shell, "leave-call-sent").has_value(); }, 40s))
      << shell.output();
  server.release_held();
  auto report = server.wait_for_report("leave", 1, 40s);
  ASSERT_TRUE(report) << shell.output();
  const json& result = (*report)["result"];
  EXPECT_EQ(result["before"], kVersion);
  EXPECT_EQ(result["during"], refused("plugin:app|version"));
  EXPECT_EQ(result["after"], kVersion);
  // The load did end as a download, not as a failure.
  EXPECT_TRUE(wait_until([&] {
    return std::filesystem::exists(desktop.downloads() / "saved.txt");
  })) << shell.output()
      << listing(desktop.downloads());
}

INSTANTIATE_TEST_SUITE_P(Transports, LoadWithoutCommitTest, kTransports, kTransportName);

// --- frames ---------------------------------------------------------------

// The engine does not say which frame posted a message: frames of other
// origins post the top page's commands, and only the key they lack stops them.
TEST_F(HostileBridgeTest, FramesOfOtherOriginsPostingGrantedCommandsGetNothing) {
  auto shell = start("/hostile-frames.html");
  auto report = server.wait_for_report("frames", 1, 40s);
  ASSERT_TRUE(report) << shell.output();
  std::set<std::string> places;
  for (const auto& frame : (*report)["frames"]) {
    places.insert(frame["where"].get<std::string>());
    EXPECT_EQ(frame["answered"], json::array()) << frame.dump();
    EXPECT_EQ(frame["postFailure"], nullptr) << frame.dump();
    EXPECT_EQ(frame["posted"], 8) << frame.dump();
    EXPECT_EQ(frame["parentBridge"], "unreachable") << frame.dump();
    for (const auto& answer : frame["scheme"])
      EXPECT_FALSE(answer.get<std::string>().ends_with(": 200")) << frame.dump();
  }
  EXPECT_EQ(places, (std::set<std::string>{"srcdoc", "data", FixtureServer::payment_host}));
  EXPECT_EQ((*report)["strays"], (json{{"answers", json::array()}, {"fetches", json::array()}}));
  auto window = wait_for_window("Tevani");
  ASSERT_TRUE(window);
  EXPECT_FALSE(maximized(*window));
  // The calls with a guessed key reached the bridge and were discarded there:
  // one through each transport from each frame.
  const std::string output = shell.output();
  EXPECT_EQ(
      lines_starting(output, "[bridge] discarded a call to plugin:window|internal_toggle_maximize")
          .size(),
      6u)
      << output;
}

// --- bodies over the limit ------------------------------------------------

// A 384 MiB body posted to the scheme with a guessed key or none.
struct BodyCase {
  const char* name;
  const char* page_case;
  json outer;  // what the bridge call around it, if any, gives
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class LargeBodyTest : public HostileBridgeTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(LargeBodyTest, ABodyWithoutTheKeyNeverReachesTheShellAndTheShellAnswersOn) {
  auto shell = start(std::string("/hostile-body.html?case=") + GetParam().page_case);
  ASSERT_TRUE(server.wait_for_report("body-ready")) << shell.output();
  ASSERT_TRUE(reset_peak(shell.pid()));
  const auto before = status_kib(shell.pid(), "VmHWM");
  ASSERT_TRUE(before);
  server.open_gate("post");
  ASSERT_TRUE(wait_until(
      [&] {
        return shell.output().find(
                   "[bridge] discarded a call to plugin:app|version without the invoke key") !=
               std::string::npos;
      },
      150s))
      << shell.output();
  server.open_gate("control");
  auto report = server.wait_for_report("body", 1, 150s);
  ASSERT_TRUE(report) << shell.output();
  const auto after = status_kib(shell.pid(), "VmHWM");
  ASSERT_TRUE(after);
  const json& result = (*report)["result"];
  // Stopped in the page's own process: its fetch fails, and no answer comes.
  EXPECT_EQ(result["big"], (json{{"ok", false}, {"error", "TypeError: Load failed"}}));
  EXPECT_EQ(result.value("outer", json()), GetParam().outer);
  EXPECT_EQ(result["control"], kVersion);
  const long grown_mib = (*after - *before) / 1024;
  std::printf("peak of the shell process grew by %ld MiB (from %ld MiB)\n", grown_mib,
              *before / 1024);
  EXPECT_LT(grown_mib, 64) << shell.output();
}

INSTANTIATE_TEST_SUITE_P(Keys, LargeBodyTest,
                         ::testing::Values(BodyCase{"WrongKey", "wrongKey", nullptr},
                                           BodyCase{"MissingKey", "missingKey", nullptr},
                                           BodyCase{"DuringABridgeCall", "duringABridgeCall",
                                                    kVersion}),
                         [](const auto& test) { return std::string(test.param.name); });

struct OversizeCase {
  const char* name;
  const char* page;
  const char* line;  // expected on standard error, or empty
  json big;
};

void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

class OversizeCallTest : public HostileBridgeTest,
                         public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizeCallTest, ACallOverTheLimitIsRefusedAndTheShellAnswersOn) {
  auto shell = start(GetParam().page);
  ASSERT_TRUE(server.wait_for_report("body-ready")) << shell.output();
  server.open_gate("post");
  server.open_gate("control");  // the page makes its call after the large one is settled
  auto report = server.wait_for_report("body", 1, 150s);
  ASSERT_TRUE(report) << shell.output();
  const json& result = (*report)["result"];
  EXPECT_EQ(result["big"], GetParam().big);
  EXPECT_EQ(result["control"], kVersion);
  if (*GetParam().line != '\0') {
    EXPECT_NE(shell.output().find(GetParam().line), std::string::npos) << shell.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, OversizeCallTest,
    ::testing::Values(OversizeCase{"SchemeWithTheKey",
                                   "/hostile-body.html?case=keyed",
                                   "",
                                   {{"ok", false},
                                    {"error",
                                     "request body is larger than the limit of 67108864 bytes"}}},
                      OversizeCase{"MessageHandler", "/hostile-body.html?case=message&via=message",
                                   "[ipc] dropped a message of ", "no answer"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- other windows --------------------------------------------------------

TEST_F(HostileBridgeTest, TheCapturePageCannotHideTheMainWindow) {
  server.redirect_once("/capture", "/capture/?hidemain=1");
  auto shown = start_shown({.page = "/bridge.html", .timeout = 40s});
  ASSERT_TRUE(shown);
  auto& shell = shown.shell;
  ASSERT_TRUE(server.wait_for_report("capture-load", 1, 40s)) << shell.output();
  const unsigned long main = shown.window;
  summon_capture();
  auto report = server.wait_for_report("capture-hidemain");
  ASSERT_TRUE(report) << shell.output();
  EXPECT_EQ((*report)["hide"],
            (json{{"ok", false}, {"error", "a page may only change its own window"}}));
  // Dismissed after the refused call: had main been hidden, it would be by now.
  summon_capture();
  EXPECT_TRUE(wait_for_window("Quick capture", false)) << shell.output();
  EXPECT_TRUE(x11.is_viewable(main));
}

TEST_F(HostileBridgeTest, TheMainPageChangesOnlyItsOwnWindowButMayAskAboutOthers) {
  auto shell = start("/hostile-other-window.html");
  auto report = server.wait_for_report("other-window");
  ASSERT_TRUE(report) << shell.output();
  EXPECT_EQ((*report)["maximize"],
            (json{{"ok", false}, {"error", "a page may only change its own window"}}));
  EXPECT_EQ((*report)["size"], (json{{"ok", true}, {"value", {{"width", 560}, {"height", 400}}}}));
  EXPECT_EQ((*report)["own"], (json{{"ok", true}, {"value", nullptr}}));
  auto main = wait_for_window("Tevani");
  ASSERT_TRUE(main);
  EXPECT_TRUE(wait_until([&] { return maximized(*main); })) << shell.output();
  EXPECT_FALSE(x11.is_viewable(x11.window_titled("Quick capture").value_or(0)));
}

// --- channels -------------------------------------------------------------

struct GuessCase {
  const char* name;
  const char* via;  // the next page's transport; empty: the capture window guesses
};

void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class ChannelGuessTest : public HostileBridgeTest,
                         public ::testing::WithParamInterface<GuessCase> {};

// The main window's page leaves results parked in channels; another
// window's page, or the next page of the same window, asks for their ids.
TEST_P(ChannelGuessTest, AChannelIsFetchedOnlyByTheDocumentThatParkedIt) {
  const std::string via = GetParam().via;
  if (via.empty()) server.redirect_once("/capture", "/capture/?guess=16");
  auto shell =
      start(via.empty() ? "/hostile-park.html" : "/hostile-park.html?then=next&via=" + via);
  auto parked = server.wait_for_report("parked");
  ASSERT_TRUE(parked) << shell.output();
  ASSERT_EQ((*parked)["kept"], 3);
  json guesses;
  if (via.empty()) {
    ASSERT_TRUE(server.wait_for_report("capture-load", 1, 40s)) << shell.output();
    summon_capture();
    auto report = server.wait_for_report("capture-guess");
    ASSERT_TRUE(report) << shell.output();
    guesses = (*report)["results"];
    ASSERT_EQ(guesses.size(), 16u);
  } else {
    auto report = server.wait_for_report("guess");
    ASSERT_TRUE(report) << shell.output();
    guesses = (*report)["results"];
    ASSERT_EQ(guesses.size(), 16u);
  }
  for (const auto& [id, result] : guesses.items())
    EXPECT_EQ(result, (json{{"ok", false}, {"error", "channel not found"}})) << "channel " << id;
  if (via.empty()) {
    // The channels were there all along, for their own page.
    server.open_gate("fetch");
    auto own = server.wait_for_report("own-channels");
    ASSERT_TRUE(own) << shell.output();
    // Its three among the ids 1..16; the others were never parked.
    int fetched = 0;
    for (const auto& [id, result] : (*own)["own"].items()) {
      if (result == json{{"ok", false}, {"error", "channel not found"}}) continue;
      ++fetched;
      EXPECT_EQ(result, (json{{"ok", true}, {"value", {{"width", 1440}, {"height", 900}}}}))
          << "channel " << id;
    }
    EXPECT_EQ(fetched, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ChannelGuessTest,
                         ::testing::Values(GuessCase{"AnotherWindow", ""},
                                           GuessCase{"NextDocumentBySchemeCall", "scheme"},
                                           GuessCase{"NextDocumentByMessage", "message"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
