/*
 * Checks which argument lists make the program start hidden. Each case gives a full list, program
 * path included, and the answer expected from started_hidden.
 */
#include "window/main_window.hpp"

#include <gtest/gtest.h>

namespace tevani::window {
namespace {

struct Case {
  std::vector<std::string> arguments;
  bool hidden;
};

// A value after the flag, another case, a single dash and a leading space each make a different
// argument, while the flag's position does not matter. An empty list is valid input and means not
// hidden.
TEST(StartedHidden, OnlyTheExactWholeArgumentCounts) {
  const Case cases[] = {
      {{"/usr/bin/tevani"}, false},
      {{"/usr/bin/tevani", "--hidden"}, true},
      {{"/usr/bin/tevani", "--verbose", "--hidden"}, true},
      {{"/usr/bin/tevani", "--hidden=1"}, false},
      {{"/usr/bin/tevani", "--Hidden"}, false},
      {{"/usr/bin/tevani", "-hidden"}, false},
      {{"/usr/bin/tevani", " --hidden"}, false},
      {{"--hidden"}, true},  // the program path is part of the list
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make the argument borders visible in a failure message: the case with the leading
    // space prints as [/usr/bin/tevani][ --hidden].
    for (const auto& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(started_hidden(c.arguments), c.hidden) << shown;
  }
}

}  // namespace
}  // namespace tevani::window
