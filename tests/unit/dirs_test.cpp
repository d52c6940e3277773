/*
 * Checks how user_dir turns a set of environment values and a directory kind into a path or an
 * error. The values arrive as a DirEnvironment in the table row, so no process variable has to be
 * set. One parameterised test runs the rows: an absolute XDG value wins, then the home folder,
 * then the password entry's home, and with none of these the lookup fails.
 */
#include "core/dirs.hpp"

#include <gtest/gtest.h>

namespace tevani::core {
namespace {

struct Case {
  const char* name;
  DirEnvironment env;
  UserDir dir;
  const char* expected;  // nullptr: "unknown path"
};

// Both homes are set, so the fallback rows also prove that the fourth field, "/home/ann", wins
// over the fifth. Keep it above the table, which copies it: objects in one file are initialised in
// the order of their definition.
const DirEnvironment home_only{std::nullopt, std::nullopt, std::nullopt, "/home/ann", "/home/pw"};

// The first three fields of a row's environment are the config, data and cache folders. Logs have
// no variable of their own: they take the data folder, so "/xdg/data" gives
// "/xdg/data/app.thequill.desktop/logs".
const Case cases[] = {
    {"ConfigFromAbsoluteXdg",
     {"/xdg/config", std::nullopt, std::nullopt, "/home/ann", {}},
     UserDir::config,
     "/xdg/config/app.thequill.desktop"},
    {"ConfigIgnoresRelativeXdg",
     {"relative/config", std::nullopt, std::nullopt, "/home/ann", {}},
     UserDir::config,
     "/home/ann/.config/app.thequill.desktop"},
    {"ConfigIgnoresEmptyXdg",
     {"", std::nullopt, std::nullopt, "/home/ann", {}},
     UserDir::config,
     "/home/ann/.config/app.thequill.desktop"},
    {"ConfigFallback", home_only, UserDir::config, "/home/ann/.config/app.thequill.desktop"},
    {"DataFromAbsoluteXdg",
     {std::nullopt, "/xdg/data", std::nullopt, "/home/ann", {}},
     UserDir::data,
     "/xdg/data/app.thequill.desktop"},
    {"DataFallback", home_only, UserDir::data, "/home/ann/.local/share/app.thequill.desktop"},
    {"LocalDataIsData",
     {std::nullopt, "/xdg/data", std::nullopt, "/home/ann", {}},
     UserDir::local_data,
     "/xdg/data/app.thequill.desktop"},
    {"CacheFromAbsoluteXdg",
     {std::nullopt, std::nullopt, "/xdg/cache", "/home/ann", {}},
     UserDir::cache,
     "/xdg/cache/app.thequill.desktop"},
    {"CacheIgnoresRelativeXdg",
     {std::nullopt, std::nullopt, "./cache", "/home/ann", {}},
     UserDir::cache,
     "/home/ann/.cache/app.thequill.desktop"},
    {"LogUnderDataFolder",
     {"/xdg/config", "/xdg/data", "/xdg/cache", "/home/ann", {}},
     UserDir::log,
     "/xdg/data/app.thequill.desktop/logs"},
    {"LogFallback", home_only, UserDir::log, "/home/ann/.local/share/app.thequill.desktop/logs"},
    {"NoHomeUsesPasswordEntry",
     {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/home/pw"},
     UserDir::config,
     "/home/pw/.config/app.thequill.desktop"},
    {"EmptyHomeUsesPasswordEntry",
     {std::nullopt, std::nullopt, std::nullopt, "", "/home/pw"},
     UserDir::cache,
     "/home/pw/.cache/app.thequill.desktop"},
    {"NoHomeAtAll",
     {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
     UserDir::data,
     nullptr},
    {"NoHomeButAbsoluteXdg",
     {"/xdg/config", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
     UserDir::config,
     "/xdg/config/app.thequill.desktop"},
    {"NoHomeAndRelativeXdg",
     {"config", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
     UserDir::config,
     nullptr},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case; failures
// then show the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UserDirTest : public ::testing::TestWithParam<Case> {};

TEST_P(UserDirTest, FollowsTheXdgRules) {
  const Case& c = GetParam();
  auto dir = user_dir(c.dir, c.env, "app.thequill.desktop");
  if (c.expected == nullptr) {
    // The assertion stops the test here when a path came back, because error() may be read only
    // without a value.
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message, "unknown path");
  } else {
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(dir->string(), c.expected);
  }
}

// The row name becomes part of the test name, so it must be unique in the table and hold no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, UserDirTest, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::core
