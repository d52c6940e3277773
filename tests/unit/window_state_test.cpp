#include "desktop/window_state.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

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

// The good record with one member's text changed: each case shows only its fault.
std::string main_with(std::string_view member, std::string_view changed) {
  std::string record = good_record;
  record.replace(record.find(member), member.size(), changed);
  return with_main(record);
}

const BrokenCase broken_cases[] = {
    {"LacksPrevX", main_with(R"("prev_x":1,)", "")},
    // Either all four place members or none of them.
    {"LacksXAndY", main_with(R"("x":10,"y":20,)", "")},
    {"NegativeWidth", main_with(R"("width":800)", R"("width":-1)")},
    {"WidthBeyond32Bits", main_with(R"("width":800)", R"("width":4294967296)")},
    {"XBelow32Bits", main_with(R"("x":10)", R"("x":-2147483649)")},
    {"FractionalHeight", main_with(R"("height":600)", R"("height":600.5)")},
    {"NumberAsText", main_with(R"("width":800)", R"("width":"800")")},
    {"FlagAsNumber", main_with(R"("maximized":false)", R"("maximized":0)")},
    {"NullMember", main_with(R"("prev_y":2)", R"("prev_y":null)")},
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
      R"("capture":[1,2,3,4,5,6,false,true,true,false],"gone":)" +
      std::string(good_record) + "}");
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("main"),
            (WindowRecord{0, 4294967295u, -20, 4294, -1, -2, true, false, false, true}));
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

// A record made where the display server tells no positions (Wayland) has
// none: none is written, none restored, and the first one an X11 session
// reports is its place.
TEST(UnplacedWindowTest, HasNoPlaceUntilOneIsReported) {
  const unsigned no_position = state_flags::size | state_flags::maximized;
  const WindowRecord unplaced =
      record_from_window({1024, 700, 0, 0, true, false, true, true, false}, no_position);
  EXPECT_FALSE(unplaced.placed);
  EXPECT_EQ(unplaced.width, 1024u);
  EXPECT_TRUE(unplaced.maximized);

  const std::string file = write_window_states({{"main", unplaced}});
  EXPECT_EQ(file.find("\"x\""), std::string::npos) << file;
  EXPECT_EQ(file.find("prev_"), std::string::npos) << file;
  EXPECT_EQ(read_window_states(file), (WindowStates{{"main", unplaced}}));

  const unsigned all = no_position | state_flags::position;
  const RestorePlan plan = plan_restore(unplaced, all, {{0, 0, 1920, 1080}});
  EXPECT_FALSE(plan.position);
  EXPECT_EQ(plan.size, (std::pair<std::uint32_t, std::uint32_t>{1024, 700}));

  // The first place reported is also the one before it.
  WindowRecord moved = unplaced;
  track_move(moved, {300, 200, 1024, 700}, all);
  EXPECT_TRUE(moved.placed);
  EXPECT_EQ((std::array{moved.x, moved.y, moved.prev_x, moved.prev_y}),
            (std::array{300, 200, 300, 200}));

  WindowRecord refreshed = unplaced;
  refresh_record(refreshed, {1024, 700, 40, 50, false, false, true, true, false}, all);
  EXPECT_TRUE(refreshed.placed);
  EXPECT_EQ((std::array{refreshed.x, refreshed.y}), (std::array{40, 50}));

  // Without positions, the place a record has is left as it is.
  WindowRecord placed{800, 600, 10, 20, 1, 2, false, true, true, false};
  refresh_record(placed, {900, 650, 0, 0, true, false, true, true, false}, no_position);
  EXPECT_EQ((std::array{placed.x, placed.y, placed.prev_x, placed.prev_y}),
            (std::array{10, 20, 1, 2}));
  EXPECT_TRUE(placed.maximized);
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
    {"OnScreen",
     {800, 600, 100, 50, 0, 0, false, true, true, false},
     one_screen,
     std::pair{100, 50}},
    {"MaximizedGoesToPreviousPlace",
     {800, 600, 0, 0, 100, 50, true, true, true, false},
     one_screen,
     std::pair{100, 50}},
    {"OnSecondScreen",
     {800, 600, 2000, 100, 0, 0, false, true, true, false},
     two_screens,
     std::pair{2000, 100}},
    {"ScreenGone", {800, 600, 2000, 100, 0, 0, false, true, true, false}, one_screen, std::nullopt},
    {"OnlyBottomRightCornerInside",
     {800, 600, -799, -599, 0, 0, false, true, true, false},
     one_screen,
     std::pair{-799, -599}},
    // The monitor's left and top edges are inside it, its right and bottom edges outside.
    {"CornerOnTheNearEdges",
     {800, 600, -800, -600, 0, 0, false, true, true, false},
     one_screen,
     std::pair{-800, -600}},
    {"CornerOnTheFarEdges",
     {10, 10, 1920, 1080, 0, 0, false, true, true, false},
     one_screen,
     std::nullopt},
    {"LeftEdgeInside",
     {10, 10, 1919, 1079, 0, 0, false, true, true, false},
     one_screen,
     std::pair{1919, 1079}},
    {"RightOfScreen", {10, 10, 1920, 0, 0, 0, false, true, true, false}, one_screen, std::nullopt},
    {"NoMonitors", {800, 600, 100, 50, 0, 0, false, true, true, false}, {}, std::nullopt},
    {"HugeRecordNoOverflow",
     {4294967295u, 4294967295u, 2147483647, 2147483647, 0, 0, false, true, true, false},
     one_screen,
     std::nullopt},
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

// One event of a window, as the window shell reports it.
struct Step {
  enum Kind { move, resize, state } kind;
  WindowReport report;
};

void apply(WindowRecord& record, const Step& step) {
  switch (step.kind) {
    case Step::move:
      track_move(record, step.report, shell_flags);
      break;
    case Step::resize:
      track_resize(record, step.report, shell_flags);
      break;
    case Step::state:
      track_state(record, step.report, shell_flags);
      break;
  }
}

// Reports, in physical pixels, of a resting, a maximized, a hidden, a
// minimized and a full-screen window, each with its place read at once.
WindowReport resting(int x, int y, unsigned width = 0, unsigned height = 0) {
  return {x, y, width, height, false, false, false, false, false, false, false};
}
WindowReport maximized(int x, int y, unsigned width = 0, unsigned height = 0) {
  return {x, y, width, height, false, false, true, false, false, true, false};
}
WindowReport hidden(int x, int y, unsigned width = 0, unsigned height = 0) {
  return {x, y, width, height, true, false, false, false, false, false, false};
}
WindowReport minimized(int x, int y, unsigned width = 0, unsigned height = 0, bool max = false) {
  return {x, y, width, height, false, true, max, false, true, max, false};
}
WindowReport fullscreen(int x, int y, unsigned width = 0, unsigned height = 0) {
  return {x, y, width, height, false, false, false, true, false, false, true};
}

struct TrackCase {
  const char* name;
  std::vector<Step> steps;
  WindowRecord expected;  // from the record {800, 600, 100, 50, 7, 8, not maximized}
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

const TrackCase track_cases[] = {
    {"MoveKeepsThePlaceBefore",
     {{Step::move, resting(300, 200)}},
     {800, 600, 300, 200, 100, 50, false, true, true, false}},
    // GTK repeats a place; the place before it must survive.
    {"RepeatedPlaceChangesNothing",
     {{Step::move, resting(300, 200)}, {Step::move, resting(300, 200)}},
     {800, 600, 300, 200, 100, 50, false, true, true, false}},
    {"ResizeOfARestingWindow",
     {{Step::resize, resting(100, 50, 1000, 700)}},
     {1000, 700, 100, 50, 7, 8, false, true, true, false}},
    // The user's size and place, then a maximize at once: each report counts
    // as it was when it happened.
    {"ResizeThenMaximizeAtOnce",
     {{Step::resize, resting(150, 100, 1100, 640)},
      {Step::move, resting(150, 100, 1100, 640)},
      {Step::state, maximized(150, 100)},
      {Step::move, maximized(0, 0, 1920, 1050)},
      {Step::resize, maximized(0, 0, 1920, 1050)}},
     {1100, 640, 0, 0, 150, 100, true, true, true, false}},
    // A maximized window's frame changes may move it more than once.
    {"MovesWhileMaximizedKeepThePlaceBefore",
     {{Step::state, maximized(100, 50)},
      {Step::move, maximized(0, 0)},
      {Step::move, maximized(0, 20)}},
     {800, 600, 0, 20, 100, 50, true, true, true, false}},
    {"UnmaximizeRecordsTheRestoredGeometry",
     {{Step::state, maximized(100, 50)},
      {Step::move, maximized(0, 0, 1920, 1050)},
      {Step::state, resting(0, 0)},
      {Step::move, resting(100, 50, 800, 600)},
      {Step::resize, resting(100, 50, 820, 610)}},
     {820, 610, 100, 50, 0, 0, false, true, true, false}},
    // A window that was never shown is placed by GTK, not by the user.
    {"HiddenWindowChangesNothing",
     {{Step::move, hidden(0, 0, 1440, 900)},
      {Step::resize, hidden(0, 0, 1440, 900)},
      {Step::state, hidden(0, 0)}},
     {800, 600, 100, 50, 7, 8, false, true, true, false}},
    // Minimizing keeps the maximized state it had on screen.
    {"MinimizedChangesNothing",
     {{Step::state, maximized(100, 50)},
      {Step::state, minimized(100, 50, 0, 0, /*max=*/false)},
      {Step::move, minimized(-32000, -32000, 160, 30)},
      {Step::resize, minimized(-32000, -32000, 160, 30)}},
     {800, 600, 100, 50, 100, 50, true, true, true, false}},
    {"FullScreenKeepsTheRestingGeometry",
     {{Step::state, fullscreen(100, 50)},
      {Step::move, fullscreen(0, 0, 1920, 1080)},
      {Step::resize, fullscreen(0, 0, 1920, 1080)}},
     {800, 600, 100, 50, 7, 8, false, true, true, true}},
    // The size of a resize is the event's own, but GDK read its place only
    // once the window manager had maximized the window as well: the place
    // counts as the maximized one, and the one before stays the resting place.
    {"PlaceReadAfterAMaximize",
     {{Step::resize, resting(100, 50, 1100, 640)},
      {Step::move,
       {-1, -1, 1100, 640, false, false, false, false, false, /*place_maximized=*/true, false}},
      {Step::state, maximized(-1, -1)},
      {Step::resize, maximized(-1, -1, 1920, 1061)}},
     {1100, 640, -1, -1, 100, 50, true, true, true, false}},
    {"AnEmptySizeIsNotASize",
     {{Step::resize, resting(100, 50, 0, 700)}},
     {800, 600, 100, 50, 7, 8, false, true, true, false}},
};

class WindowTrackingTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(WindowTrackingTest, RecordsWhatEachEventReported) {
  WindowRecord record{800, 600, 100, 50, 7, 8, false, true, true, false};
  for (const auto& step : GetParam().steps) apply(record, step);
  EXPECT_EQ(record, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Events, WindowTrackingTest, ::testing::ValuesIn(track_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(WindowTrackingFlagsTest, UnselectedPartsAreNotTracked) {
  WindowRecord record{800, 600, 100, 50, 7, 8, false, true, true, false};
  const WindowRecord before = record;
  track_move(record, resting(300, 200), state_flags::size);
  track_resize(record, resting(300, 200, 1000, 700), state_flags::position);
  track_state(record, maximized(0, 0), state_flags::size);
  EXPECT_EQ(record, before);
}

TEST(WindowRefreshTest, OnlyAWindowOnScreenSaysWhereItIs) {
  const WindowRecord before{800, 600, 100, 50, 7, 8, false, true, true, false};
  struct Case {
    const char* name;
    WindowSnapshot window;
    WindowRecord expected;
  } cases[] = {
      {"Resting",
       {1000, 700, 30, 40, false, false, true, true, false},
       {1000, 700, 30, 40, 7, 8, false, true, true, false}},
      // The place before maximizing is where a maximized window goes back to.
      {"Maximized",
       {1920, 1050, 0, 0, true, false, true, true, false},
       {800, 600, 100, 50, 100, 50, true, true, true, false}},
      {"Minimized", {1000, 700, -32000, -32000, true, true, true, true, false}, before},
      // Never shown (a start with "--hidden") or hidden since: GTK's numbers, not the user's.
      {"Hidden", {1440, 900, 0, 0, false, false, false, true, false}, before},
      {"FullScreen",
       {1920, 1080, 0, 0, false, false, true, true, true},
       {800, 600, 100, 50, 7, 8, false, true, true, true}},
  };
  for (const auto& c : cases) {
    WindowRecord record = before;
    refresh_record(record, c.window, shell_flags);
    EXPECT_EQ(record, c.expected) << c.name;
  }
}

TEST(WindowStatesSavedTest, OnlyARealChangeNeedsAWrite) {
  const WindowRecord main{800, 600, 100, 50, 7, 8, false, true, true, false};
  const WindowRecord capture{560, 400, 5, 5, 0, 0, false, true, true, false};
  const WindowStates saved{{"main", main}, {"capture", capture}};
  WindowRecord moved = main;
  moved.x = 101;
  struct Case {
    const char* name;
    WindowStates now;
    WindowStates saved;
    bool same;
  } cases[] = {
      {"Unchanged", saved, saved, true},
      {"Moved", {{"main", moved}, {"capture", capture}}, saved, false},
      // A window never shown gets the default record; there is nothing to save.
      {"NeverShownWithoutAFile", {{"main", WindowRecord{}}}, {}, true},
      // Nor for one never shown where positions are unknown.
      {"NeverShownUnplaced", {{"main", fresh_record(state_flags::size)}}, {}, true},
      {"NeverShownWithAFile",
       {{"main", main}, {"capture", capture}, {"other", WindowRecord{}}},
       saved,
       true},
      {"FirstRecord", {{"main", main}}, {}, false},
      // A saved record that is the default one is still the saved one.
      {"SavedDefaultKept", {{"main", WindowRecord{}}}, {{"main", WindowRecord{}}}, true},
      {"RecordGone", {{"main", main}}, saved, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_as_saved(c.now, c.saved), c.same) << c.name;
}

}  // namespace
}  // namespace tevani::desktop
