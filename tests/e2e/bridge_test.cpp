// The page bridge of the real binary, driven from fixture pages.
#include <set>

#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class BridgeTest : public ShellTest {
 protected:
  // Starts the shell on a fixture page that runs one scenario and reports it.
  json run_scenario(const std::string& page, const std::string& scenario) {
    server.set_start_page(page + "?run=" + scenario);
    shell_ = std::make_unique<Process>(launch());
    auto report = server.wait_for_report("bridge", 1, 40s);
    EXPECT_TRUE(report) << shell_->output();
    if (!report) return {};
    EXPECT_FALSE(report->contains("failure")) << report->dump();
    return (*report)["result"];
  }
  std::unique_ptr<Process> shell_;
};

TEST_F(BridgeTest, CallsAnswerThroughTheIpcScheme) {
  auto result = run_scenario("/bridge.html", "objects");
  EXPECT_EQ(result["version"], (json{{"ok", true}, {"value", "1.47.0"}}));
  EXPECT_EQ(result["size"]["value"], (json{{"width", 1440}, {"height", 900}}));
  EXPECT_EQ(result["webviews"]["value"][0], (json{{"label", "main"}, {"windowLabel", "main"}}));
  EXPECT_EQ(result["path"]["value"], "a/c/d");
  EXPECT_EQ(result["warnings"], 0);
}

TEST_F(BridgeTest, ABlockedSchemeFallsBackToTheMessageHandler) {
  auto result = run_scenario("/bridge-blocked.html", "objects");
  // Plain values, objects and arrays all arrive intact, the latter through a channel.
  EXPECT_EQ(result["version"], (json{{"ok", true}, {"value", "1.47.0"}}));
  EXPECT_EQ(result["size"]["value"], (json{{"width", 1440}, {"height", 900}}));
  EXPECT_EQ(result["webviews"]["value"][0], (json{{"label", "main"}, {"windowLabel", "main"}}));
  EXPECT_EQ(result["path"]["value"], "a/c/d");
  EXPECT_EQ(result["warnings"], 1);  // announced once, then remembered
}

TEST_F(BridgeTest, EventsReachListenersUntilTheyUnlisten) {
  auto result = run_scenario("/bridge.html", "events");
  EXPECT_EQ(result["seen"], json::array({{{"n", 1}}}));
  EXPECT_EQ(result["badName"]["ok"], false);
  EXPECT_EQ(result["badName"]["error"],
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST_F(BridgeTest, TheTableRefusesWhatItDoesNotGrant) {
  auto result = run_scenario("/bridge.html", "refused");
  EXPECT_EQ(result["hide"],
            (json{{"ok", false}, {"error", "Command plugin:window|hide not allowed by ACL"}}));
  // Unknown window commands are refused by the table, never reported as missing.
  EXPECT_EQ(result["unknown"]["error"], "Command plugin:window|no_such_command not allowed by ACL");
  EXPECT_EQ(result["app"]["error"], "Command no_such_app_command not allowed by ACL");
  EXPECT_EQ(result["opener"]["error"], "Command plugin:opener|open_url not allowed by ACL");
}

TEST_F(BridgeTest, ThePageOfTheSecondOriginIsRemoteAndRefused) {
  server.set_start_page("http://localhost:" + std::to_string(TEVANI_TEST_PORT) +
                        "/bridge.html?run=version");
  auto shell = launch();
  auto report = server.wait_for_report("bridge", 1, 40s);
  ASSERT_TRUE(report) << shell.output();
  EXPECT_EQ((*report)["result"]["version"],
            (json{{"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}));
}

TEST_F(BridgeTest, AWrongInvokeKeyGetsNoAnswerAtAll) {
  auto result = run_scenario("/bridge.html", "wrongkey");
  // The scheme's request is stopped before it leaves the page: its fetch
  // fails at the network level and the shell never sees it.
  EXPECT_EQ(result["scheme"], "failed");
  EXPECT_EQ(result["messageAnswered"], false);
  EXPECT_EQ(result["control"]["value"], "1.47.0");
  // Reported once per call on standard error, without any key.
  const std::string output = shell_->output();
  EXPECT_EQ(lines_starting(output,
                           "[bridge] discarded a call to plugin:app|version without the invoke key")
                .size(),
            1u)
      << output;
  EXPECT_EQ(lines_starting(
                output, "[bridge] discarded a call to plugin:app|version with a wrong invoke key")
                .size(),
            1u)
      << output;
  EXPECT_EQ(output.find("not-the-key"), std::string::npos);
}

TEST_F(BridgeTest, FramesHaveNoBridgeAndNoCallGetsThrough) {
  server.set_start_page("/bridge-frames.html");
  auto shell = launch();
  ASSERT_TRUE(server.wait_for_report("frame", 3, 40s)) << shell.output();
  std::set<std::string> places;
  for (const auto& frame : server.reports("frame")) {
    places.insert(frame["where"].get<std::string>());
    EXPECT_EQ(frame["hasBridge"], false) << frame.dump();
    // Stopped before it leaves the frame's page: the fetch fails.
    EXPECT_EQ(frame["scheme"], "failed") << frame.dump();
    EXPECT_EQ(frame["message"], "no answer") << frame.dump();
  }
  EXPECT_EQ(places, (std::set<std::string>{"127.0.0.1", "127.0.0.3", "data"}));
}

TEST_F(BridgeTest, DoubleClickOnADragRegionTogglesMaximisation) {
  auto shown = start_shown({.page = "/drag.html"});
  ASSERT_TRUE(shown);
  auto before = x11.geometry(shown.window);
  ASSERT_TRUE(before);
  const int x = before->x + before->width / 2;
  const int y = before->y + before->height / 2;
  x11.click(x, y);
  x11.click(x, y);
  EXPECT_TRUE(wait_until([&] {
    auto now = x11.geometry(shown.window);
    return now && now->width > 1800;
  })) << shown.shell.output();
}

}  // namespace
}  // namespace tevani::e2e
