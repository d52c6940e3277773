// An AppImage install killed at random moments, again and again: the program
// file must always be the old program or the new one, byte for byte. Slow,
// so outside the default suite; run it with scripts/appimage-install-fault.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "support/process.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

class AppImageInstallFaultTest : public ::testing::Test {
 protected:
  AppImageInstallFaultTest() {
    std::filesystem::create_directories(root / "apps");
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "home");
  }
  ~AppImageInstallFaultTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // The installer started on the package, once it has read it; nothing
  // when it did not get that far.
  std::optional<Process> start_install() {
    auto driver =
        Process::start({{TEVANI_APPIMAGE_INSTALL_DRIVER, package().string(), program().string()},
                        {{"PATH", "/usr/bin:/bin"},
                         {"HOME", (root / "home").string()},
                         {"TMPDIR", (root / "tmp").string()}},
                        root / "driver.log",
                        -1,
                        {}});
    // Polled finely: the random moment is counted from here.
    const auto deadline = Clock::now() + 30s;
    while (read_all(root / "driver.log").find("ready\n") == std::string::npos) {
      if (Clock::now() > deadline || !driver.running()) return std::nullopt;
      struct timespec pause{0, 200'000};
      nanosleep(&pause, nullptr);
    }
    return driver;
  }

  std::filesystem::path program() const { return root / "apps" / "Tevani.AppImage"; }
  std::filesystem::path package() const { return root / "package"; }

  // Whatever a killed install left behind, for the next round and the figure.
  std::size_t clear_leftovers() {
    std::size_t found = 0;
    for (const auto& folder : {root / "apps", root / "tmp"})
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() == program()) continue;
        ++found;
        std::filesystem::remove_all(entry.path());
      }
    return found;
  }

  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tevani-install-fault-" + std::to_string(getpid()));
};

TEST_F(AppImageInstallFaultTest, DISABLED_KilledAtAnyMomentLeavesTheOldOrTheNewProgram) {
  const char* configured = std::getenv("TEVANI_FAULT_ROUNDS");
  const int rounds = configured != nullptr ? std::atoi(configured) : 100;
  std::mt19937 random(std::random_device{}());
  // Sizes that differ, so that a cut-off file can never pass for either.
  const std::string old_program = random_bytes(random, std::size_t{24} << 20);
  const std::string new_program = random_bytes(random, std::size_t{40} << 20);
  write_all(package(), new_program);

  // One uninterrupted install tells how long the window to hit is.
  write_all(program(), old_program);
  std::filesystem::permissions(program(), std::filesystem::perms(0755));
  auto first = start_install();
  ASSERT_TRUE(first) << read_all(root / "driver.log");
  const auto began = Clock::now();
  ASSERT_EQ(first->wait_exit(60s), 0) << read_all(root / "driver.log");
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
  ASSERT_EQ(read_all(program()), new_program);
  ASSERT_EQ(clear_leftovers(), 0u);

  int old_kept = 0;
  int new_in_place = 0;
  int finished_first = 0;
  std::size_t leftovers = 0;
  // Moments from the start of the install to a little past its usual end.
  std::uniform_int_distribution<long> moment(0, took + took / 5);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    write_all(program(), old_program);
    std::filesystem::permissions(program(), std::filesystem::perms(0755));
    auto driver = start_install();
    ASSERT_TRUE(driver) << read_all(root / "driver.log");
    const long delay_us = moment(random);
    struct timespec pause{delay_us / 1'000'000, (delay_us % 1'000'000) * 1000};
    nanosleep(&pause, nullptr);
    if (!driver->running()) ++finished_first;
    kill(driver->pid(), SIGKILL);
    driver->wait_exit(10s);

    const std::string now = read_all(program());
    if (now == old_program)
      ++old_kept;
    else if (now == new_program)
      ++new_in_place;
    else
      ADD_FAILURE() << "round " << round << ": a program of " << now.size()
                    << " bytes that is neither the old nor the new one";
    EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0755));
    leftovers += clear_leftovers();
  }
  std::printf(
      "%d rounds (an install takes %ld ms): %d old program, %d new program, %d neither; "
      "%d ended before the kill; %zu leftover files or folders cleared\n",
      rounds, static_cast<long>(took / 1000), old_kept, new_in_place,
      rounds - old_kept - new_in_place, finished_first, leftovers);
  // Both outcomes seen: the moments fell inside the install, not only around it.
  EXPECT_GT(old_kept, 0);
  EXPECT_GT(new_in_place, 0);
}

}  // namespace
}  // namespace tevani::e2e
