// The capture shortcut on a Wayland desktop, where no key grab ever fires:
// the desktop's global-shortcuts portal binds it, reports its trigger and
// tells the shell when the user presses it.
#include <gio/gio.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/bus_service.hpp"
#include "support/harness.hpp"
#include "support/shortcuts_portal.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

class PortalShortcutTest : public ShellTest {
 protected:
  PortalShortcutTest() : ShellTest(Session::wayland) {}

  void configure(const std::string& shortcut) {
    const auto dir = desktop.config_home() / "app.thequill.desktop";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "settings.json") << nlohmann::json{{"captureShortcut", shortcut}}.dump();
  }

  // Starts the shell with both pages loaded.
  Shown start(const Environment& environment = {}) {
    auto shown = start_shown({.environment = environment});
    EXPECT_TRUE(server.wait_for_report("capture-load")) << shown.shell.output();
    return shown;
  }

  // The tray's first item, once it reads `label`.
  bool new_note_reads(const Process& shell, const std::string& label) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    if (!menu) return false;
    return wait_until([&] {
      auto entries = menu->entries();
      return !entries.empty() && entries.front().label == label;
    });
  }

  std::string new_note_label(const Process& shell) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    auto entries = menu ? menu->entries() : std::vector<TrayEntry>{};
    return entries.empty() ? std::string() : entries.front().label;
  }

  // The capture page's last word on whether its window is on screen.
  std::string capture_visibility() {
    std::string last;
    for (const auto& report : server.reports("visibility"))
      if (report["path"] == "/capture") last = report["visibility"];
    return last;
  }

  ShortcutsPortal portal{desktop.bus_address()};
};

TEST_F(PortalShortcutTest, TheDesktopBindsItsTriggerAndItsPressesSummonAndDismiss) {
  portal.name_triggers([](const ShortcutRequest&) { return "Ctrl+Shift+Space"; });
  auto shown = start();
  ASSERT_TRUE(shown);
  auto bind = portal.wait_for_bind();
  ASSERT_TRUE(bind) << shown.shell.output();
  ASSERT_EQ(bind->shortcuts.size(), 1u);
  EXPECT_EQ(bind->shortcuts[0].id, "capture");
  EXPECT_EQ(bind->shortcuts[0].description, "New note");
  EXPECT_EQ(bind->shortcuts[0].preferred_trigger, "CTRL+SHIFT+space");
  // The label shows what the desktop says the trigger is.
  EXPECT_TRUE(new_note_reads(shown.shell, "New note (Ctrl+Shift+Space)"))
      << new_note_label(shown.shell);

  portal.activate("capture");
  ASSERT_TRUE(server.wait_for_report("capture-shown")) << shown.shell.output();
  EXPECT_TRUE(wait_until([&] { return capture_visibility() == "visible"; }));
  // In front and focused: the next press dismisses it, as on X11.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& report : server.reports("focus"))
      if (report["path"] == "/capture") return true;
    return false;
  })) << read_file(desktop.compositor_log());
  portal.deactivate("capture");
  portal.activate("capture");
  EXPECT_TRUE(wait_until([&] { return capture_visibility() == "hidden"; })) << shown.shell.output();
  EXPECT_EQ(server.reports("capture-shown").size(), 1u);

  // The user gives the shortcut another trigger in the desktop's settings.
  portal.change_trigger("capture", "Super+N");
  EXPECT_TRUE(new_note_reads(shown.shell, "New note (Super+N)")) << new_note_label(shown.shell);
  EXPECT_TRUE(lines_starting(shown.shell.output(), "[capture]").empty()) << shown.shell.output();
  // Only one way of shortcuts is used: the X display is not the shell's.
  EXPECT_TRUE(x11.windows_titled("Quick capture").empty());
}

// Any peer on the bus can send the shell a signal that names the portal's
// interface and its session; only those of the portal's owner are heard
// (the bus library checks a signal's sender against the name's owner).
TEST_F(PortalShortcutTest, SignalsFromAnotherPeerAreIgnored) {
  auto shown = start();
  ASSERT_TRUE(shown);
  auto bind = portal.wait_for_bind();
  ASSERT_TRUE(bind);
  ASSERT_TRUE(new_note_reads(shown.shell, "New note (CTRL+SHIFT+space)"))
      << new_note_label(shown.shell);
  GError* error = nullptr;
  GDBusConnection* rogue = connect_to_bus(desktop.bus_address(), &error);
  ASSERT_NE(rogue, nullptr) << error->message;
  const auto send = [&](const char* signal, GVariant* parameters) {
    EXPECT_TRUE(g_dbus_connection_emit_signal(
        rogue, bind->sender.c_str(), "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.GlobalShortcuts", signal, parameters, nullptr));
  };
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "trigger_description",
                        g_variant_new_string("Rogue+X"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", "capture", &properties);
  send("ShortcutsChanged", g_variant_new("(oa(sa{sv}))", portal.session().c_str(), &shortcuts));
  send("Activated",
       g_variant_new("(osta{sv})", portal.session().c_str(), "capture", guint64{0}, nullptr));
  g_dbus_connection_flush_sync(rogue, nullptr, nullptr);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(server.reports("capture-shown").empty());
  EXPECT_EQ(new_note_label(shown.shell), "New note (CTRL+SHIFT+space)");
  g_object_unref(rogue);
  // The portal's own press still summons.
  portal.activate("capture");
  EXPECT_TRUE(server.wait_for_report("capture-shown")) << shown.shell.output();
}

struct TriggerCase {
  const char* name;
  const char* configured;  // settings.json's value; none when empty
  const char* trigger;     // what the portal is asked for
};

void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class PreferredTriggerTest : public PortalShortcutTest,
                             public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(PreferredTriggerTest, TheConfiguredAcceleratorIsThePreferredTrigger) {
  if (*GetParam().configured != '\0') configure(GetParam().configured);
  auto shell = launch();
  auto bind = portal.wait_for_bind();
  ASSERT_TRUE(bind) << shell.output();
  ASSERT_EQ(bind->shortcuts.size(), 1u);
  EXPECT_EQ(bind->shortcuts[0].preferred_trigger, GetParam().trigger);
  EXPECT_EQ(portal.binds().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Accelerators, PreferredTriggerTest,
    ::testing::Values(TriggerCase{"Default", "", "CTRL+SHIFT+space"},
                      TriggerCase{"FunctionKey", "F9", "F9"},
                      TriggerCase{"Super", "Super+Alt+N", "ALT+LOGO+n"},
                      TriggerCase{"CommandOrControl", "CommandOrControl+Shift+K", "CTRL+SHIFT+k"},
                      TriggerCase{"SpacedAndLowerCase", " ctrl + alt + pageup ",
                                  "CTRL+ALT+Page_Up"},
                      // Refused by the grammar: the default is asked for instead.
                      TriggerCase{"ModifiersOnly", "Ctrl+Shift", "CTRL+SHIFT+space"}),
    [](const auto& test) { return std::string(test.param.name); });

// The desktop's consent to focus comes with the portal's press or from the
// notification area before it activates "New note"; GTK hands it to the
// compositor when it presents the window, and the Wayland library prints
// each request the shell makes when asked to.
struct TokenCase {
  const char* name;
  bool from_tray;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class ActivationTokenTest : public PortalShortcutTest,
                            public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ActivationTokenTest, TheWindowIsPresentedWithTheDesktopsToken) {
  auto shown = start({{"WAYLAND_DEBUG", "client"}});
  ASSERT_TRUE(shown);
  ASSERT_TRUE(portal.wait_for_bind());
  const std::string token = std::string("token-from-the-desktop-") + GetParam().name;
  if (GetParam().from_tray) {
    auto menu = TrayMenu::find(desktop.bus_address(), shown.shell.pid(), "quill");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->provide_activation_token(token));
    ASSERT_TRUE(menu->click("New note (CTRL+SHIFT+space)"));
  } else {
    portal.activate("capture", token);
  }
  ASSERT_TRUE(server.wait_for_report("capture-shown")) << shown.shell.output().substr(0, 20000);
  EXPECT_TRUE(wait_until([&] {
    for (const auto& line : lines_starting(shown.shell.output(), ""))
      if (line.find("xdg_activation_v1@") != std::string::npos &&
          line.find(".activate(\"" + token + "\"") != std::string::npos)
        return true;
    return false;
  })) << "the token was not handed to the compositor";
}

INSTANTIATE_TEST_SUITE_P(Sources, ActivationTokenTest,
                         ::testing::Values(TokenCase{"Portal", false}, TokenCase{"Tray", true}),
                         [](const auto& test) { return std::string(test.param.name); });

struct RefusalCase {
  const char* name;
  bool portal;              // whether the desktop has the portal at all
  unsigned response;        // what it answers a bind with
  const char* explanation;  // after the quoted shortcut
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class NoShortcutTest : public ShellTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  NoShortcutTest() : ShellTest(Session::wayland) {}
};

// Without a shortcut everything else works: the tray summons the capture window.
TEST_P(NoShortcutTest, OneLineSaysWhyAndTheTrayStillSummons) {
  std::optional<ShortcutsPortal> portal;
  if (GetParam().portal) {
    portal.emplace(desktop.bus_address());
    portal->answer_binds(GetParam().response);
  }
  auto shown = start_shown();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(server.wait_for_report("capture-load"));
  const std::string expected = std::string("[capture] could not register ") +
                               "\"CommandOrControl+Shift+Space\": " + GetParam().explanation;
  ASSERT_TRUE(wait_until([&] {
    return !lines_starting(shown.shell.output(), "[capture]").empty();
  })) << shown.shell.output();
  EXPECT_EQ(lines_starting(shown.shell.output(), "[capture]"), std::vector<std::string>{expected});
  auto menu = TrayMenu::find(desktop.bus_address(), shown.shell.pid(), "quill");
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->entry("New note"));
  ASSERT_TRUE(menu->click("New note"));
  EXPECT_TRUE(server.wait_for_report("capture-shown")) << shown.shell.output();
  EXPECT_TRUE(shown.shell.running());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, NoShortcutTest,
    ::testing::Values(
        RefusalCase{"NoPortal", false, 0,
                    "the desktop has neither X11 key grabs nor a global-shortcuts portal"},
        RefusalCase{"Declined", true, 1, "the shortcut was declined on the desktop"},
        RefusalCase{"Failed", true, 2, "the desktop could not bind the shortcut"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
