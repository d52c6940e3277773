/*
 * Checks which bridge commands a window may call, depending on the window's label and the origin
 * of the calling page. One table is built from three site addresses and shared, unchanged, by all
 * the tests. Each case turns its origin text into a CallOrigin and asks the table for a yes or no.
 * A last test looks at the command lists themselves, without an origin.
 */
#include "bridge/permissions.hpp"

#include <gtest/gtest.h>

namespace tevani::bridge {
namespace {

using base::Url;

// These globals are initialised in the order they are written, and the table is built from the
// three addresses, so it must stay below them. Each parse result is dereferenced unchecked, so the
// literals have to be valid URLs.
const Url production = *Url::parse("https://thequill.app/");
const Url second = *Url::parse("https://www.thequill.app/");
const Url development = *Url::parse("http://localhost:3000/");
const PermissionTable table = PermissionTable::built_in(production, second, development);

// Locality is judged against the production address alone, so the second and development sites
// count as remote. The parsed URL is passed along as well, which lets a rule still admit a
// particular remote site.
CallOrigin origin_of(const char* url) {
  auto parsed = Url::parse(url);
  // The default CallOrigin carries no URL, and MainNullOrigin expects it to be refused even for a
  // command that main may otherwise call.
  if (!parsed) return {};  // an opaque origin such as "null"
  return {is_local_origin(*parsed, production), parsed};
}

struct Case {
  const char* name;
  const char* command;
  const char* window;
  const char* origin;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PermissionTest : public ::testing::TestWithParam<Case> {};

// The same command can differ by window: plugin:window|hide is refused to main and allowed to
// capture from the same origin.
TEST_P(PermissionTest, Resolves) {
  const Case& c = GetParam();
  EXPECT_EQ(table.allows(c.command, c.window, origin_of(c.origin)), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionTest,
    ::testing::Values(
        Case{"MainLocalVersion", "plugin:app|version", "main", "https://thequill.app", true},
        Case{"MainLocalAnyPath", "plugin:window|inner_size", "main",
             "https://thequill.app/notes/1?x#y", true},
        Case{"MainFrameworkVersion", "plugin:app|quill_version", "main", "https://thequill.app",
             true},
        Case{"MainEventEmit", "plugin:event|emit", "main", "https://thequill.app", true},
        Case{"MainToggleMaximize", "plugin:window|internal_toggle_maximize", "main",
             "https://thequill.app", true},
        Case{"MainHideRefused", "plugin:window|hide", "main", "https://thequill.app", false},
        Case{"MainStartDraggingRefused", "plugin:window|start_dragging", "main",
             "https://thequill.app", false},
        Case{"MainOpenerRefused", "plugin:opener|open_url", "main", "https://thequill.app", false},
        Case{"MainAutostartRefused", "plugin:autostart|enable", "main", "https://thequill.app",
             false},
        Case{"MainUnknownRefused", "plugin:window|no_such", "main", "https://thequill.app", false},
        Case{"MainSecondOriginIsRemote", "plugin:app|version", "main", "https://www.thequill.app",
             false},
        Case{"MainDevelopmentOriginIsRemote", "plugin:app|version", "main", "http://localhost:3000",
             false},
        Case{"MainOtherPortIsRemote", "plugin:app|version", "main", "https://thequill.app:8443",
             false},
        Case{"MainHttpIsRemote", "plugin:app|version", "main", "http://thequill.app", false},
        Case{"MainNullOrigin", "plugin:app|version", "main", "null", false},
        Case{"MainShellContentIsLocal", "plugin:app|version", "main", "quill://localhost", true},
        Case{"CaptureHideLocal", "plugin:window|hide", "capture", "https://thequill.app", true},
        Case{"CaptureHideSecondOrigin", "plugin:window|hide", "capture",
             "https://www.thequill.app/capture", true},
        Case{"CaptureHideDevelopment", "plugin:window|hide", "capture",
             "http://localhost:3000/capture?x", true},
        Case{"CaptureHideOtherScheme", "plugin:window|hide", "capture", "http://www.thequill.app",
             false},
        Case{"CaptureHideOtherHost", "plugin:window|hide", "capture", "https://evil.example",
             false},
        Case{"CaptureHideLookAlike", "plugin:window|hide", "capture",
             "https://www.thequill.app.evil.example", false},
        Case{"CaptureInnerSizeRefused", "plugin:window|inner_size", "capture",
             "https://thequill.app", false},
        Case{"CaptureVersionRefused", "plugin:app|version", "capture", "https://thequill.app",
             false},
        Case{"OtherWindowRefused", "plugin:app|version", "popup", "https://thequill.app", false},
        Case{"OtherWindowHideRefused", "plugin:window|hide", "popup", "https://thequill.app",
             false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PermissionTable, MainGetsTheCoreDefaultsAndCaptureOnlyHide) {
  // The count guards against a command slipping in or out of main's list unnoticed, so an intended
  // change to that list has to change this number too.
  EXPECT_EQ(table.commands_for("main").size(), 92u);
  // Comparing the whole vector shows that capture has this command and no other. A window label
  // without rules gets an empty list, not an error.
  EXPECT_EQ(table.commands_for("capture"), std::vector<std::string>{"plugin:window|hide"});
  EXPECT_TRUE(table.commands_for("popup").empty());
}

}  // namespace
}  // namespace tevani::bridge
