// The shell killed at random moments around its exit, again and again: the
// window-state file must always parse and hold either the previous good
// state or the new one. Slow, so outside the default suite; run it with
// scripts/window-state-fault.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "support/harness.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

class WindowStateFaultTest : public ShellTest {
 protected:
  std::filesystem::path state_file() const {
    return desktop.config_home() / "app.thequill.desktop" / ".window-state.json";
  }
  std::string read_state() const {
    std::ifstream file(state_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

// A complete record of the main window, as the shell writes it.
bool holds_a_main_record(const std::string& text) {
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("main")) return false;
  for (const char* member : {"width", "height", "x", "y", "prev_x", "prev_y", "maximized",
                             "visible", "decorated", "fullscreen"})
    if (!document["main"].contains(member)) return false;
  return true;
}

TEST_F(WindowStateFaultTest, DISABLED_KilledAroundExitNeverLeavesABrokenFile) {
  const char* configured = std::getenv("TEVANI_FAULT_ROUNDS");
  const int rounds = configured != nullptr ? std::atoi(configured) : 200;
  std::mt19937 random(std::random_device{}());
  int killed_before_exit = 0;
  int new_state = 0;

  // A first good file, written by an orderly quit.
  {
    auto shell = launch();
    ASSERT_TRUE(wait_for_window("Tevani")) << shell.output();
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    ASSERT_TRUE(menu);
    menu->click("Quit Tevani");
    ASSERT_EQ(shell.wait_exit(30s), 0);
  }
  std::string previous = read_state();
  ASSERT_TRUE(holds_a_main_record(previous)) << previous;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    auto shell = launch();
    auto window = wait_for_window("Tevani");
    ASSERT_TRUE(window) << shell.output();
    ASSERT_TRUE(wait_until([&] { return x11.frame_extents(*window).has_value(); }));
    // A new place, so that a completed save differs from the previous file.
    const int x = 20 + static_cast<int>(random() % 400);
    const int y = 20 + static_cast<int>(random() % 100);
    x11.move_resize(*window, x, y, 1100, 700);
    wait_until(
        [&] {
          auto now = x11.geometry(*window);
          return now && now->x == x && now->y == y;
        },
        5s);
    // Ask for the orderly exit, then kill at a random moment around it.
    kill(shell.pid(), SIGTERM);
    const long delay_us = static_cast<long>(random() % 25'000);
    struct timespec pause{0, delay_us * 1000};
    nanosleep(&pause, nullptr);
    if (shell.running()) ++killed_before_exit;
    kill(-shell.pid(), SIGKILL);
    shell.wait_exit(10s);

    const std::string now = read_state();
    ASSERT_TRUE(holds_a_main_record(now)) << "round " << round << ":\n" << now;
    if (now != previous) ++new_state;
    previous = now;
    // Leftovers of a write cut short are cleared by the next start.
  }
  std::size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path()))
    if (entry.path().filename().string().starts_with(".window-state.json.")) ++leftovers;
  std::printf(
      "%d rounds: %d killed before they ended, %d saved a new state, %zu temporary files left\n",
      rounds, killed_before_exit, new_state, leftovers);
}

}  // namespace
}  // namespace tevani::e2e
