// Desktop integration on the real binary: the tray menu read and clicked over
// the session bus, launch at login, the single running instance and the
// window geometry that survives restarts.
#include <gio/gio.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/bus_service.hpp"
#include "support/harness.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

constexpr unsigned shift_mask = 1;
constexpr unsigned control_mask = 4;

class DesktopTest : public ShellTest {
 protected:
  // Starts the shell and waits for its main page and its tray menu.
  Process start(std::vector<std::string> arguments = {}) {
    return start_on({.arguments = std::move(arguments)});
  }

  TrayMenu menu_of(Process& shell) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    if (!menu) throw std::runtime_error("no tray menu on the bus: " + shell.output());
    return std::move(*menu);
  }

  std::filesystem::path config_dir() const {
    return desktop.config_home() / "app.thequill.desktop";
  }
  std::filesystem::path state_file() const { return config_dir() / ".window-state.json"; }
  std::filesystem::path autostart_entry() const {
    return desktop.home() / ".config/autostart/Tevani.desktop";
  }

  // Quits through the tray and waits for the process to end.
  std::optional<int> quit(Process& shell) {
    auto menu = menu_of(shell);
    EXPECT_TRUE(menu.click("Quit Tevani"));
    return shell.wait_exit(30s);
  }
};

// --- The tray menu -----------------------------------------------------------

struct MenuCase {
  const char* name;
  bool shortcut_taken;  // another application holds the default shortcut
  const char* first_label;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenuTest : public DesktopTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TrayMenuTest, SevenEntriesWithTheirLabelsAndStates) {
  std::optional<X11> other;
  if (GetParam().shortcut_taken) {
    other.emplace(desktop.display());
    other->grab_key("space", control_mask | shift_mask);
  }
  auto shell = start();
  auto entries = menu_of(shell).entries();
  ASSERT_EQ(entries.size(), 7u) << shell.output();
  struct Expected {
    const char* type;
    std::string label;
    bool enabled;
    const char* toggle_type;
    int toggle_state;
  } expected[] = {
      {"standard", GetParam().first_label, true, "", -1},
      {"standard", "Open Tevani", true, "", -1},
      {"separator", "", true, "", -1},
      {"standard", "Open at login", true, "checkmark", 0},
      {"standard", "Tevani 1.47.0", false, "", -1},
      {"separator", "", true, "", -1},
      {"standard", "Quit Tevani", true, "", -1},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].type, expected[i].type);
    EXPECT_EQ(entries[i].label, expected[i].label);
    if (entries[i].type != "separator") {
      EXPECT_EQ(entries[i].enabled, expected[i].enabled);
    }
    EXPECT_EQ(entries[i].toggle_type, expected[i].toggle_type);
    EXPECT_EQ(entries[i].toggle_state, expected[i].toggle_state);
  }
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, TrayMenuTest,
                         ::testing::Values(MenuCase{"DefaultShortcut", false,
                                                    "New note (Ctrl+Shift+Space)"},
                                           MenuCase{"NoShortcut", true, "New note"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DesktopTest, AnEntryAlreadyOnShowsTheMarkAtStart) {
  std::filesystem::create_directories(autostart_entry().parent_path());
  std::ofstream(autostart_entry()) << "[Desktop Entry]\n";
  auto shell = start();
  EXPECT_EQ(menu_of(shell).entry("Open at login")->toggle_state, 1);
}

TEST_F(DesktopTest, OpenShowsTheHiddenMainWindow) {
  auto shell = start({"--hidden"});
  auto menu = menu_of(shell);
  ASSERT_TRUE(menu.click("Open Tevani"));
  EXPECT_TRUE(wait_for_window("Tevani")) << shell.output();
}

TEST_F(DesktopTest, NewNoteSummonsTheCaptureWindow) {
  auto shell = start();
  ASSERT_TRUE(server.wait_for_report("capture-load")) << shell.output();
  auto menu = menu_of(shell);
  ASSERT_TRUE(menu.click("New note (Ctrl+Shift+Space)"));
  EXPECT_TRUE(wait_for_window("Quick capture")) << shell.output();
  EXPECT_TRUE(server.wait_for_report("capture-shown")) << shell.output();
}

TEST_F(DesktopTest, OpenAtLoginWritesTheEntryAndRemovesIt) {
  auto shell = start();
  auto menu = menu_of(shell);
  ASSERT_TRUE(menu.click("Open at login"));
  ASSERT_TRUE(wait_until([&] { return menu.entry("Open at login")->toggle_state == 1; }))
      << shell.output();
  EXPECT_EQ(
      read_file(autostart_entry()),
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tevani\nComment=Tevani startup script\n"
      "Exec=" +
          std::filesystem::canonical(TEVANI_BINARY).string() +
          " --hidden\n"
          "StartupNotify=false\nTerminal=false");

  ASSERT_TRUE(menu.click("Open at login"));
  ASSERT_TRUE(wait_until([&] { return menu.entry("Open at login")->toggle_state == 0; }))
      << shell.output();
  EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
  EXPECT_TRUE(lines_starting(shell.output(), "[autostart]").empty()) << shell.output();
}

// A link where the entry goes, as a dotfiles manager leaves one: launch at
// login never writes into (or creates) what the link points at. Turning it
// on replaces the link with the entry; turning it off removes the link.
TEST_F(DesktopTest, ALinkAtTheEntrysPathIsReplacedAndItsTargetLeftAlone) {
  auto shell = start();
  auto menu = menu_of(shell);
  ASSERT_EQ(menu.entry("Open at login")->toggle_state, 0);
  const auto target = desktop.home() / "dotfiles/Tevani.desktop";
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_directories(autostart_entry().parent_path());
  // The link's target does not exist (yet), so launch at login reads as off.
  std::filesystem::create_symlink(target, autostart_entry());

  ASSERT_TRUE(menu.click("Open at login"));
  ASSERT_TRUE(wait_until([&] { return menu.entry("Open at login")->toggle_state == 1; }))
      << shell.output();
  EXPECT_FALSE(std::filesystem::is_symlink(autostart_entry()));
  EXPECT_TRUE(std::filesystem::is_regular_file(autostart_entry()));
  EXPECT_EQ(lines_starting(read_file(autostart_entry()), "Exec="),
            std::vector<std::string>{"Exec=" + std::filesystem::canonical(TEVANI_BINARY).string() +
                                     " --hidden"});
  EXPECT_FALSE(std::filesystem::exists(target));
  // Nothing of the write is left beside the entry.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(autostart_entry().parent_path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Tevani.desktop"});

  // A link to a file of the user's reads as on; turning it off takes the link only.
  std::filesystem::remove(autostart_entry());
  std::ofstream(target) << "[Desktop Entry]\nExec=/somewhere/else\n";
  std::filesystem::create_symlink(target, autostart_entry());
  ASSERT_TRUE(menu.click("Open at login"));
  ASSERT_TRUE(wait_until([&] { return !std::filesystem::is_symlink(autostart_entry()); }))
      << shell.output();
  EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
  EXPECT_EQ(read_file(target), "[Desktop Entry]\nExec=/somewhere/else\n");
  EXPECT_TRUE(wait_until([&] { return menu.entry("Open at login")->toggle_state == 0; }));
}

// The entry starts the AppImage only when the shell really runs from it (the
// image's runtime sets APPDIR around the program); an APPIMAGE inherited from
// elsewhere leaves the entry on the program itself.
TEST_F(DesktopTest, AnAppImageIsWhatTheEntryStartsOnlyWhenTheShellRunsFromIt) {
  const auto appimage = desktop.root() / "Apps" / "Tevani 1.47.AppImage";
  std::filesystem::create_directories(appimage.parent_path());
  std::ofstream(appimage) << "#!/bin/sh\n";
  const std::string image_folder = std::filesystem::path(TEVANI_BINARY).parent_path().string();
  const std::string running = std::filesystem::canonical(TEVANI_BINARY).string();
  std::size_t loads = 0;
  struct Case {
    const char* name;
    Environment env;
    std::string exec;  // the entry's Exec line: a path with a space is quoted
  };
  for (const Case& c : {Case{"run from the image",
                             {{"APPIMAGE", appimage.string()}, {"APPDIR", image_folder}},
                             "Exec=\"" + appimage.string() + "\" --hidden"},
                        Case{"stray variable",
                             {{"APPIMAGE", appimage.string()}},
                             "Exec=" + running + " --hidden"}}) {
    std::filesystem::remove(autostart_entry());
    auto shell = launch({}, c.env);
    ASSERT_TRUE(server.wait_for_report("load", ++loads)) << c.name << "\n" << shell.output();
    auto menu = menu_of(shell);
    ASSERT_TRUE(menu.click("Open at login")) << c.name;
    // The mark turns on once the entry is written; the file exists a moment earlier.
    ASSERT_TRUE(wait_until([&] { return menu.entry("Open at login")->toggle_state == 1; }))
        << c.name << "\n"
        << shell.output();
    EXPECT_EQ(lines_starting(read_file(autostart_entry()), "Exec="),
              std::vector<std::string>{c.exec})
        << c.name;
    EXPECT_EQ(quit(shell), 0) << c.name << "\n" << shell.output();
  }
}

TEST_F(DesktopTest, AnUnwritableAutostartFolderIsReportedOnceAndTheMarkStaysOff) {
  // A file where the folder should be: even root cannot write into it.
  std::filesystem::create_directories(desktop.home() / ".config");
  std::ofstream(desktop.home() / ".config/autostart") << "in the way";
  auto shell = start();
  auto menu = menu_of(shell);
  ASSERT_TRUE(menu.click("Open at login"));
  ASSERT_TRUE(wait_until([&] { return !lines_starting(shell.output(), "[autostart]").empty(); }))
      << shell.output();
  EXPECT_EQ(lines_starting(shell.output(), "[autostart]"),
            std::vector<std::string>{"[autostart] Not a directory"});
  EXPECT_EQ(menu.entry("Open at login")->toggle_state, 0);
  EXPECT_TRUE(shell.running());
}

TEST_F(DesktopTest, QuitEndsTheShellWithStatusZero) {
  auto shell = start();
  EXPECT_EQ(quit(shell), 0) << shell.output();
}

// --- One running instance ----------------------------------------------------

struct SecondStartCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.name; }

class SecondStartTest : public DesktopTest,
                        public ::testing::WithParamInterface<SecondStartCase> {};

TEST_P(SecondStartTest, HandsOverAndShowsTheFirstInstancesWindow) {
  auto first = start({"--hidden"});
  // The loader names each library it loads: a later start hands over
  // without loading the toolkit or the web engine, most of a start's cost.
  auto second = launch(GetParam().arguments, {{"LD_DEBUG", "files"}});
  EXPECT_EQ(second.wait_exit(30s), 0) << second.output();
  const std::string loaded = second.output();
  EXPECT_NE(loaded.find("file=libgio-2.0.so"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("libgtk-3.so"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("libwebkit2gtk"), std::string::npos) << loaded;
  EXPECT_TRUE(wait_for_window("Tevani")) << first.output();
  // The second process made no window of its own.
  EXPECT_EQ(x11.windows_titled("Tevani").size(), 1u);
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_TRUE(first.running());
}

INSTANTIATE_TEST_SUITE_P(Arguments, SecondStartTest,
                         ::testing::Values(SecondStartCase{"NoArguments", {}},
                                           SecondStartCase{"Hidden", {"--hidden"}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DesktopTest, TwoStartsAtOnceLeaveOneInstance) {
  auto one = launch();
  auto two = launch();
  ASSERT_TRUE(wait_until([&] { return !one.running() || !two.running(); }, 60s))
      << one.output() << two.output();
  Process& ended = one.running() ? two : one;
  Process& running = one.running() ? one : two;
  EXPECT_EQ(ended.wait_exit(5s), 0) << ended.output();
  ASSERT_TRUE(server.wait_for_report("load")) << running.output();
  EXPECT_TRUE(running.running());
  EXPECT_EQ(x11.windows_titled("Tevani").size(), 1u);
}

TEST_F(DesktopTest, WithoutASessionBusEveryStartRuns) {
  const Environment no_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (desktop.root() / "no-bus").string()}};
  auto one = launch({}, no_bus);
  ASSERT_TRUE(server.wait_for_report("load")) << one.output();
  auto two = launch({}, no_bus);
  ASSERT_TRUE(server.wait_for_report("load", 2)) << two.output();
  EXPECT_TRUE(one.running());
  EXPECT_TRUE(two.running());
}

// Calls the first instance's method the way any client on the bus could.
std::optional<std::string> execute_callback(const std::string& address, GVariant* body) {
  GError* error = nullptr;
  g_variant_ref_sink(body);
  GDBusConnection* connection = connect_to_bus(address, nullptr);
  if (connection == nullptr) {
    g_variant_unref(body);
    return "no connection";
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "app.thequill.desktop.SingleInstance", "/app/thequill/desktop/SingleInstance",
      "org.SingleInstance.DBus", "ExecuteCallback", body, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, &error);
  g_variant_unref(body);
  g_object_unref(connection);
  if (reply != nullptr) {
    const bool empty = g_variant_n_children(reply) == 0;
    g_variant_unref(reply);
    return empty ? std::nullopt : std::optional<std::string>("a reply with a body");
  }
  std::string message = error->message;
  g_error_free(error);
  return message;
}

TEST_F(DesktopTest, AMalformedCallIsRefusedAndAWellFormedOneShowsTheWindow) {
  auto first = start({"--hidden"});
  const char* argv[] = {"/usr/bin/tevani", "--anything", nullptr};
  for (GVariant* body :
       {g_variant_new("(s)", "/usr/bin/tevani"), g_variant_new("(ss)", "tevani", "/"),
        g_variant_new("(s^as)", "/", argv)}) {
    auto refused = execute_callback(desktop.bus_address(), body);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("InvalidArgs"), std::string::npos) << *refused;
  }
  x11.sync();
  for (unsigned long window : x11.windows_titled("Tevani")) EXPECT_FALSE(x11.is_viewable(window));

  EXPECT_EQ(execute_callback(desktop.bus_address(), g_variant_new("(^ass)", argv, "/tmp")),
            std::nullopt);
  EXPECT_TRUE(wait_for_window("Tevani")) << first.output();
}

TEST_F(DesktopTest, AProgramWithoutItsShellLibrarySaysSoAndEnds) {
  // An installation that lost the library the program loads on a first start.
  const auto alone = desktop.root() / "bin";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(TEVANI_BINARY, alone / "tevani");
  auto lonely = launch({}, {}, (alone / "tevani").string());
  EXPECT_EQ(lonely.wait_exit(30s), 101) << lonely.output();
  EXPECT_NE(lonely.output().find("cannot load the shell: "), std::string::npos) << lonely.output();
  EXPECT_NE(lonely.output().find("libtevani-shell.so"), std::string::npos) << lonely.output();
}

TEST_F(DesktopTest, AfterTheFirstInstanceQuitsTheNextStartIsTheFirst) {
  auto first = start();
  ASSERT_EQ(quit(first), 0) << first.output();
  auto next = launch({"--hidden"});
  ASSERT_TRUE(server.wait_for_report("load", 2)) << next.output();
  EXPECT_TRUE(next.running());
  auto names = bus_names_of(desktop.bus_address(), next.pid());
  EXPECT_NE(std::find(names.begin(), names.end(), "app.thequill.desktop.SingleInstance"),
            names.end());
}

}  // namespace
}  // namespace tevani::e2e
