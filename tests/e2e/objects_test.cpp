// Images, menus and tray icons that a fixture page creates through the bridge
// of the real binary, driven and observed as the desktop would.
#include <thread>

#include "support/harness.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs a fixture page through one scenario per test and checks the JSON it sends back. The
// scenario travels in the start page's query, and the page's findings arrive in one "bridge"
// report. Where a scenario needs input or a look from outside, the page first reports a named step
// under "objects", so the test acts only once the page is ready for it. Tests call start first,
// since the other calls rely on the process it puts in shell_.
class ObjectsTest : public ShellTest {
 protected:
  // The start page is set before the launch, so the shell's first load already carries the
  // scenario: "menu" gives /objects.html?run=menu.
  void start(const std::string& scenario) {
    server.set_start_page("/objects.html?run=" + scenario);
    shell_ = std::make_unique<Process>(launch());
  }
  // Uses EXPECT with an explicit return, because gtest's ASSERT macros return void and cannot
  // stand in a function that yields a value. A missing report gives a null json; a "failure" key
  // fails the test but the result is still returned.
  json result() {
    auto report = server.wait_for_report("bridge", 1, 60s);
    EXPECT_TRUE(report) << shell_->output();
    if (!report) return {};
    EXPECT_FALSE(report->contains("failure")) << report->dump();
    return (*report)["result"];
  }
  // The count runs over all the page's steps, not over those of one name: menu-ready is awaited
  // with 1, menu-shown with 2. A timeout and a step of another name both give false.
  bool step(const std::string& name, std::size_t count) {
    auto reports = server.wait_for_report("objects", count, 40s);
    return reports && (*reports)["step"] == name;
  }
  std::unique_ptr<Process> shell_;
};

TEST_F(ObjectsTest, EveryGrantedCommandAnswers) {
  start("granted");
  const json answers = result();
  // The exact count keeps a command that drops out of the page's list from going unnoticed.
  ASSERT_EQ(answers.size(), 92u) << answers.dump();
  for (const auto& [name, answer] : answers.items()) {
    // Keys carry the command after a bar, so "a|b" yields "b". Without a bar, npos + 1 wraps to 0
    // and the whole key is used.
    const std::string command = name.substr(name.find('|') + 1);
    EXPECT_NE(answer, "Command " + command + " not found") << name;
    EXPECT_EQ(answer.get<std::string>().find("not allowed by ACL"), std::string::npos)
        << name << ": " << answer;
  }
}

TEST_F(ObjectsTest, ImagesFromPixelsAndFilesReportTheirSizeAndPixels) {
  start("image");
  const json image = result();
  EXPECT_EQ(image["size"], (json{{"width", 2}, {"height", 1}}));
  // Two pixels by one, at four bytes each, make these eight values.
  EXPECT_EQ(image["rgba"], json::array({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(image["decodedSize"], (json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(image["decodedFirstPixel"], json::array({255, 0, 0, 255}));
  EXPECT_EQ(image["shortRgba"],
            (json{{"ok", false}, {"error", "rgba must hold width * height * 4 bytes"}}));
  EXPECT_EQ(
      image["notAnImage"],
      (json{{"ok", false}, {"error", "invalid image: only PNG and JPEG images are supported"}}));
  EXPECT_EQ(image["fromPath"]["ok"], false);
  EXPECT_EQ(image["closed"], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(image["afterClose"], (json{{"ok", false}, {"error", "resource not found"}}));
  // Closing is not idempotent: the second close fails just as any other use of a closed image
  // does.
  EXPECT_EQ(image["closedAgain"], (json{{"ok", false}, {"error", "resource not found"}}));
}

TEST_F(ObjectsTest, APageMenuPopsUpAndAClickReachesThePage) {
  start("menu");
  ASSERT_TRUE(step("menu-ready", 1)) << shell_->output();
  auto window = wait_for_window("Tevani");
  ASSERT_TRUE(window);
  auto area = x11.geometry(*window);
  ASSERT_TRUE(area);
  const int x = area->x + area->width / 2;
  const int y = area->y + area->height / 2;
  x11.click(x, y);  // the page pops its menu up at the pointer
  ASSERT_TRUE(step("menu-shown", 2)) << shell_->output();
  std::this_thread::sleep_for(500ms);  // the menu maps after the call returns
  x11.click(x + 30, y + 14);           // its first item, just below the pointer
  const json menu = result();
  EXPECT_EQ(menu["items"].size(), 2u) << menu.dump();
  EXPECT_EQ(menu["text"], "First choice");
  EXPECT_EQ(menu["checked"], true);
  EXPECT_EQ(menu["twice"], (json{{"ok", false}, {"error", "the item is already in a menu"}}));
  EXPECT_EQ(menu["macOnly"],
            (json{{"ok", false}, {"error", "set_as_app_menu is unsupported on this platform"}}));
  EXPECT_EQ(menu["popup"]["ok"], true) << menu.dump();
  // An exact array, so a click delivered twice would fail here too.
  EXPECT_EQ(menu["picked"], json::array({"first"}));
}

TEST_F(ObjectsTest, APageTrayIconIsOnTheBusAndItsMenuReachesThePage) {
  start("tray");
  ASSERT_TRUE(step("tray-ready", 1)) << shell_->output();
  auto menu = TrayMenu::find(desktop.bus_address(), shell_->pid(), "page-tray");
  ASSERT_TRUE(menu) << shell_->output();
  ASSERT_TRUE(menu->click("Page item"));
  const json tray = result();
  EXPECT_EQ(tray["picked"], json::array({"tray-item"}));
  EXPECT_EQ(tray["sameTray"], true);
  // The shell's own icon id is off limits to pages for each of these operations.
  for (const char* attempt : {"create", "get", "remove"})
    EXPECT_EQ(tray["refused"][attempt],
              (json{{"ok", false}, {"error", "the tray icon \"quill\" belongs to the shell"}}))
        << attempt;
  EXPECT_EQ(tray["afterRemove"], (json{{"ok", false}, {"error", "resource not found"}}));
  EXPECT_FALSE(TrayMenu::find(desktop.bus_address(), shell_->pid(), "page-tray", 3s));
  // The shell's own tray is untouched.
  EXPECT_TRUE(TrayMenu::find(desktop.bus_address(), shell_->pid(), "quill", 3s));
}

TEST_F(ObjectsTest, AReloadFreesWhatThePageMade) {
  start("reload");
  ASSERT_TRUE(step("before-reload", 1)) << shell_->output();
  // The findings come from the page as it runs after the reload, trying what the earlier load had
  // made.
  const json after = result();
  EXPECT_EQ(after["image"], (json{{"ok", false}, {"error", "resource not found"}}));
  EXPECT_TRUE(after["tray"].is_null()) << after.dump();
  EXPECT_FALSE(TrayMenu::find(desktop.bus_address(), shell_->pid(), "reload-tray", 3s));
}

}  // namespace
}  // namespace tevani::e2e
