// The built-in window events of the page bridge, heard by a listening fixture
// page while the desktop changes around the real binary: its colour scheme,
// its scale, files dragged from a file manager, and a web view made anew.
#include <glib.h>

#include <atomic>
#include <fstream>
#include <map>

#include "support/bus_service.hpp"
#include "support/harness.hpp"
#include "support/xdnd.hpp"
#include "support/xsettings.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class BridgeWindowEventTest : public ShellTest {
 protected:
  // Starts the shell on the listening page and waits until it listens.
  void start(const Environment& extra = {}) {
    auto shown = start_shown(
        {.page = "/events.html", .environment = extra, .report = "listening", .timeout = 40s});
    shell_ = std::make_unique<Process>(std::move(shown.shell));
    if (shown) window_ = shown.window;
    ASSERT_TRUE(shown);
  }

  // The events heard so far under this name (without the prefix), in the order heard.
  std::vector<json> heard(const std::string& name) {
    std::map<int, json> ordered;
    for (const auto& report : server.reports("window-event"))
      if (report["event"] == "quill://" + name) ordered[report["seq"].get<int>()] = report;
    std::vector<json> events;
    for (auto& [seq, report] : ordered) events.push_back(report["payload"]);
    return events;
  }
  bool hears(const std::string& name, std::size_t count, std::chrono::milliseconds timeout = 20s) {
    return wait_until([&] { return heard(name).size() >= count; }, timeout);
  }

  std::unique_ptr<Process> shell_;
  std::optional<unsigned long> window_;
};

TEST_F(BridgeWindowEventTest, TheDesktopColourSchemeChangingIsHeardAsTheNewTheme) {
  std::atomic<unsigned> scheme{0};  // no preference: the theme's own, light
  auto portal = BusService::settings_portal(desktop.bus_address(), [&] { return scheme.load(); });
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(portal->wait_for_calls(1)) << shell_->output();
  const auto change = [&](unsigned value) {
    scheme = value;
    portal->emit_color_scheme(value);
  };
  change(1);  // dark
  ASSERT_TRUE(hears("theme-changed", 1)) << shell_->output();
  change(2);  // light
  ASSERT_TRUE(hears("theme-changed", 2)) << shell_->output();
  change(0);  // none: the theme's own light, no change
  change(1);
  ASSERT_TRUE(hears("theme-changed", 3)) << shell_->output();
  EXPECT_EQ(heard("theme-changed"), (std::vector<json>{"dark", "light", "dark"}));
}

TEST_F(BridgeWindowEventTest, AScaleChangeOfTheDesktopIsHeardWithTheNewSize) {
  SettingsManager settings(desktop.display());
  settings.set("Gdk/WindowScalingFactor", 1);
  ASSERT_NO_FATAL_FAILURE(start());
  settings.set("Gdk/WindowScalingFactor", 2);
  ASSERT_TRUE(hears("scale-change", 1)) << shell_->output();
  const json change = heard("scale-change")[0];
  EXPECT_EQ(change["scaleFactor"], 2.0) << change.dump();
  // The new size in physical pixels: the window keeps its 1440 x 900 logical
  // pixels, and the display's client area settles at that size.
  EXPECT_EQ(change["size"], (json{{"width", 2880}, {"height", 1800}}));
  EXPECT_TRUE(wait_until([&] {
    auto area = x11.geometry(*window_);
    return area && area->width == 2880 && area->height == 1800;
  })) << shell_->output();
}

struct DragCase {
  const char* name;
  bool drop;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class BridgeDragTest : public BridgeWindowEventTest,
                       public ::testing::WithParamInterface<DragCase> {};

TEST_P(BridgeDragTest, FilesDraggedFromTheDesktopAreHeardAndNeverOpenedInTheWindow) {
  const auto folder = desktop.home() / "Notes to drop";
  std::filesystem::create_directories(folder);
  const std::vector<std::filesystem::path> files{folder / "first note.txt", folder / "ünïcode.md"};
  for (const auto& file : files) std::ofstream(file) << "dropped\n";
  ASSERT_NO_FATAL_FAILURE(start());
  auto area = x11.geometry(*window_);
  ASSERT_TRUE(area);

  std::vector<std::string> uris;
  std::vector<std::string> paths;
  for (const auto& file : files) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    uris.emplace_back(uri);
    g_free(uri);
    paths.push_back(file.string());
  }
  DragSource source(desktop.display(), uris);
  source.enter(*window_);
  // Over the page: taken, and heard at the pointer's place in the window.
  EXPECT_EQ(source.move_to(area->x + 100, area->y + 80), true) << shell_->output();
  EXPECT_EQ(source.move_to(area->x + 300, area->y + 200), true) << shell_->output();
  const json last{{"x", 300}, {"y", 200}};
  if (GetParam().drop) {
    EXPECT_EQ(source.drop(), true) << shell_->output();
    ASSERT_TRUE(hears("drag-drop", 1)) << shell_->output();
    EXPECT_EQ(heard("drag-drop")[0], (json{{"paths", paths}, {"position", last}}));
  } else {
    source.leave();
    ASSERT_TRUE(hears("drag-leave", 1)) << shell_->output();
    EXPECT_EQ(heard("drag-leave")[0], nullptr);
  }
  ASSERT_EQ(heard("drag-enter").size(), 1u);
  EXPECT_EQ(heard("drag-enter")[0],
            (json{{"paths", paths}, {"position", {{"x", 100}, {"y", 80}}}}));
  EXPECT_EQ(heard("drag-over"), (std::vector<json>{{{"position", last}}}));
  EXPECT_EQ(heard(GetParam().drop ? "drag-leave" : "drag-drop").size(), 0u);

  // The page is still the one that listened: the engine did not open a file in its place.
  DragSource again(desktop.display(), uris);
  again.enter(*window_);
  EXPECT_EQ(again.move_to(area->x + 10, area->y + 10), true);
  again.leave();
  ASSERT_TRUE(hears("drag-enter", 2)) << shell_->output();
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_EQ(server.reports("window-event").back()["instance"],
            server.reports("listening")[0]["instance"]);
}

INSTANTIATE_TEST_SUITE_P(Drags, BridgeDragTest,
                         ::testing::Values(DragCase{"Dropped", true}, DragCase{"Left", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BridgeWindowEventTest, AWebViewMadeAnewIsHeardByTheListeningPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Something on the desktop destroys the hidden capture window; the next
  // summons builds it again, and its new web view is announced.
  ASSERT_TRUE(wait_until([&] { return x11.window_titled("Quick capture").has_value(); }));
  x11.destroy_window(*x11.window_titled("Quick capture"));
  ASSERT_TRUE(wait_until([&] { return !x11.window_titled("Quick capture"); })) << shell_->output();
  x11.press_key("space", {"Control_L", "Shift_L"});
  ASSERT_TRUE(hears("webview-created", 1)) << shell_->output();
  EXPECT_EQ(heard("webview-created"), (std::vector<json>{{{"label", "capture"}}}));
  EXPECT_TRUE(wait_for_window("Quick capture")) << shell_->output();
  EXPECT_TRUE(server.wait_for_report("capture-load")) << shell_->output();
  EXPECT_TRUE(shell_->running());
}

}  // namespace
}  // namespace tevani::e2e
