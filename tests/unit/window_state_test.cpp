#include "desktop/window_state.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tevani::desktop {
namespace {

constexpr const char* good_record =
    R"({"width":800,"height":600,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
    R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})";

struct BrokenCase {
  const char* name;
  std::string file;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::string with_main(const std::string& record) { return R"({"main":)" + record + "}"; }

const BrokenCase broken_cases[] = {
    {"LacksPrevX", with_main(R"({"width":800,"height":600,"x":10,"y":20,"prev_y":2,)"
                             R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"NegativeWidth", with_main(R"({"width":-1,"height":600,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
                                R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"WidthBeyond32Bits", with_main(R"({"width":4294967296,"height":600,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
                                    R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"XBelow32Bits", with_main(R"({"width":800,"height":600,"x":-2147483649,"y":20,"prev_x":1,"prev_y":2,)"
                               R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"FractionalHeight", with_main(R"({"width":800,"height":600.5,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
                                   R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"NumberAsText", with_main(R"({"width":"800","height":600,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
                               R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"FlagAsNumber", with_main(R"({"width":800,"height":600,"x":10,"y":20,"prev_x":1,"prev_y":2,)"
                               R"("maximized":0,"visible":true,"decorated":true,"fullscreen":false})")},
    {"NullMember", with_main(R"({"width":800,"height":600,"x":10,"y":20,"prev_x":1,"prev_y":null,)"
                             R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false})")},
    {"ShortArray", with_main("[800,600,10,20,1,2,false,true,true]")},
    {"LongArray", with_main("[800,600,10,20,1,2,false,true,true,false,1]")},
    {"RecordIsText", with_main(R"("800x600")")},
    {"OneBadRecordSpoilsAll", R"({"main":)" + std::string(good_record) + R"(,"other":{}})"},
    {"TopLevelArray", "[" + std::string(good_record) + "]"},
    {"Truncated", std::string(with_main(good_record), 0, 60)},
    {"Empty", ""},
    {"NotUtf8", "{\"m\xFF\":" + std::string(good_record) + "}"},
};

class BrokenWindowStateTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenWindowStateTest, TheWholeFileIsIgnored) {
  EXPECT_FALSE(read_window_states(GetParam().file).has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenWindowStateTest, ::testing::ValuesIn(broken_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowStateReadTest, TakesObjectsArraysAndIgnoresUnknownMembers) {
  auto states = read_window_states(
      R"({"main":{"fullscreen":true,"decorated":false,"visible":false,"maximized":true,)"
      R"("prev_y":-2,"prev_x":-1,"y":4294,"x":-20,"height":4294967295,"width":0,"extra":[1]},)"
      R"("capture":[1,2,3,4,5,6,false,true,true,false],"gone":)" + std::string(good_record) + "}");
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("main"), (WindowRecord{0, 4294967295u, -20, 4294, -1, -2, true, false, false, true}));
  EXPECT_EQ(states->at("capture"), (WindowRecord{1, 2, 3, 4, 5, 6, false, true, true, false}));
  EXPECT_EQ(states->size(), 3u);
  EXPECT_EQ(read_window_states("{}")->size(), 0u);
}

TEST(WindowStateWriteTest, TwoSpaceIndentMemberOrderNoFinalLineBreak) {
  WindowStates states{{"main", {1440, 900, 240, 90, 0, 0, false, true, true, false}}};
  EXPECT_EQ(write_window_states(states),
            "{\n  \"main\": {\n    \"width\": 1440,\n    \"height\": 900,\n    \"x\": 240,\n"
            "    \"y\": 90,\n    \"prev_x\": 0,\n    \"prev_y\": 0,\n    \"maximized\": false,\n"
            "    \"visible\": true,\n    \"decorated\": true,\n    \"fullscreen\": false\n  }\n}");
  // What is written reads back the same.
  states["capture"] = {600, 400, -5, -6, 7, 8, true, false, false, true};
  EXPECT_EQ(read_window_states(write_window_states(states)), states);
}

constexpr unsigned shell_flags =
    state_flags::size | state_flags::position | state_flags::maximized | state_flags::fullscreen;

struct PlanCase {
  const char* name;
  WindowRecord record;
  std::vector<Rect> monitors;
  std::optional<std::pair<int, int>> position;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Rect> one_screen{{0, 0, 1920, 1080}};
const std::vector<Rect> two_screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

const PlanCase plan_cases[] = {
    {"OnScreen", {800, 600, 100, 50, 0, 0, false, true, true, false}, one_screen, std::pair{100, 50}},
    {"MaximizedGoesToPreviousPlace", {800, 600, 0, 0, 100, 50, true, true, true, false}, one_screen, std::pair{100, 50}},
    {"OnSecondScreen", {800, 600, 2000, 100, 0, 0, false, true, true, false}, two_screens, std::pair{2000, 100}},
    {"ScreenGone", {800, 600, 2000, 100, 0, 0, false, true, true, false}, one_screen, std::nullopt},
    {"OnlyBottomRightCornerInside", {800, 600, -799, -599, 0, 0, false, true, true, false}, one_screen, std::pair{-799, -599}},
    // The monitor's left and top edges are inside it, its right and bottom edges outside.
    {"CornerOnTheNearEdges", {800, 600, -800, -600, 0, 0, false, true, true, false}, one_screen, std::pair{-800, -600}},
    {"CornerOnTheFarEdges", {10, 10, 1920, 1080, 0, 0, false, true, true, false}, one_screen, std::nullopt},
    {"LeftEdgeInside", {10, 10, 1919, 1079, 0, 0, false, true, true, false}, one_screen, std::pair{1919, 1079}},
    {"RightOfScreen", {10, 10, 1920, 0, 0, 0, false, true, true, false}, one_screen, std::nullopt},
    {"NoMonitors", {800, 600, 100, 50, 0, 0, false, true, true, false}, {}, std::nullopt},
    {"HugeRecordNoOverflow", {4294967295u, 4294967295u, 2147483647, 2147483647, 0, 0, false, true, true, false}, one_screen, std::nullopt},
};

class PlanRestoreTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRestoreTest, PositionOnlyWhenACornerIsOnAMonitor) {
  const RestorePlan plan = plan_restore(GetParam().record, shell_flags, GetParam().monitors);
  EXPECT_EQ(plan.position, GetParam().position);
  // Size, maximized and full screen apply whatever happens to the position.
  EXPECT_EQ(plan.size, (std::pair{GetParam().record.width, GetParam().record.height}));
  EXPECT_EQ(plan.maximize, GetParam().record.maximized);
  EXPECT_EQ(plan.fullscreen, GetParam().record.fullscreen);
  // Visibility and decorations are not part of the shell's flags.
  EXPECT_FALSE(plan.show);
  EXPECT_FALSE(plan.decorated);
}

INSTANTIATE_TEST_SUITE_P(Records, PlanRestoreTest, ::testing::ValuesIn(plan_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowTrackingTest, MovesKeepThePlaceBeforeAndSkipRepeats) {
  WindowRecord record{800, 600, 100, 50, 0, 0, false, true, true, false};
  track_move(record, 300, 200, /*minimized=*/false, shell_flags);
  EXPECT_EQ(std::tuple(record.x, record.y, record.prev_x, record.prev_y), std::tuple(300, 200, 100, 50));
  // Maximizing reports the corner of the screen, perhaps more than once.
  track_move(record, 0, 0, false, shell_flags);
  track_move(record, 0, 0, false, shell_flags);
  EXPECT_EQ(std::tuple(record.x, record.y, record.prev_x, record.prev_y), std::tuple(0, 0, 300, 200));
  track_move(record, 5, 5, /*minimized=*/true, shell_flags);
  EXPECT_EQ(record.x, 0);
  track_move(record, 5, 5, false, state_flags::size);
  EXPECT_EQ(record.x, 0);
}

TEST(WindowTrackingTest, ResizesOnlyOfARestingWindow) {
  WindowRecord record;
  track_resize(record, 1000, 700, false, false, shell_flags);
  EXPECT_EQ(std::pair(record.width, record.height), std::pair(1000u, 700u));
  track_resize(record, 1920, 1050, /*maximized=*/true, false, shell_flags);
  track_resize(record, 1, 1, false, /*minimized=*/true, shell_flags);
  EXPECT_EQ(std::pair(record.width, record.height), std::pair(1000u, 700u));
}

TEST(WindowRefreshTest, MaximizedOrMinimizedKeepsTheRestingGeometry) {
  const WindowRecord before{800, 600, 100, 50, 7, 8, false, true, true, false};
  struct Case {
    WindowSnapshot window;
    WindowRecord expected;
  } cases[] = {
      {{1000, 700, 30, 40, false, false, true, true, false}, {1000, 700, 30, 40, 7, 8, false, true, true, false}},
      {{1920, 1050, 0, 0, true, false, true, true, false}, {800, 600, 100, 50, 7, 8, true, true, true, false}},
      {{1000, 700, -32000, -32000, false, true, false, true, false}, {800, 600, 100, 50, 7, 8, false, true, true, false}},
      {{0, 0, 30, 40, false, false, true, true, true}, {800, 600, 30, 40, 7, 8, false, true, true, true}},
  };
  for (const auto& c : cases) {
    WindowRecord record = before;
    refresh_record(record, c.window, shell_flags);
    EXPECT_EQ(record, c.expected);
  }
}

}  // namespace
}  // namespace tevani::desktop
