/*
 * Compares literal results of two string mappings: an application identifier to a bus name and
 * then an object path, and an optional keyboard shortcut to a tray label.
 */
#include <string>

#include <gtest/gtest.h>

#include "desktop/single_instance.hpp"
#include "tray/tray.hpp"

namespace tevani {
namespace {

TEST(SingleInstanceNamesTest, ObjectPathFollowsTheBusName) {
  struct Case {
    const char* identifier;
    const char* bus_name;
    const char* path;
  } cases[] = {
      {"app.thequill.desktop", "app.thequill.desktop.SingleInstance",
       "/app/thequill/desktop/SingleInstance"},
      // The bus name keeps the "-"; the path cannot.
      {"app.the-quill.desktop", "app.the-quill.desktop.SingleInstance",
       "/app/the_quill/desktop/SingleInstance"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::single_instance_bus_name(c.identifier), c.bus_name);
    EXPECT_EQ(desktop::single_instance_object_path(c.bus_name), c.path);
  }
  // A leading slash in the input is not doubled: the result is "/already/rooted", not
  // "//already/rooted".
  EXPECT_EQ(desktop::single_instance_object_path("/already.rooted"), "/already/rooted");
}

// The match is case sensitive, and a missing shortcut leaves out the parentheses as well.
TEST(TrayLabelTest, OnlyTheLongModifierNameIsShortened) {
  EXPECT_EQ(tray::new_note_label(std::nullopt), "New note");
  EXPECT_EQ(tray::new_note_label("CommandOrControl+Shift+Space"), "New note (Ctrl+Shift+Space)");
  EXPECT_EQ(tray::new_note_label("CmdOrCtrl+Alt+N"), "New note (CmdOrCtrl+Alt+N)");
  EXPECT_EQ(tray::new_note_label("commandorcontrol+shift+space"),
            "New note (commandorcontrol+shift+space)");
  // Each occurrence is replaced, not just the first, so two joined names give "CtrlCtrl".
  EXPECT_EQ(tray::new_note_label("CommandOrControlCommandOrControl"), "New note (CtrlCtrl)");
}

}  // namespace
}  // namespace tevani
