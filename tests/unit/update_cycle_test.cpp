/*
 * Drives one update cycle, the wrapper that turns exceptions into failed results, and the loop
 * that repeats cycles, with lambdas standing in for feed, download, notification and clock. A
 * cycle shares one locked slot with its caller: a downloaded package is stored there, and a filled
 * slot stops later cycles from asking the feed. The loop tests script the pauses, so a watch ends
 * after a known number of cycles without real waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/service.hpp"

namespace tevani::update {
namespace {

// The step lambdas write here by reference, so a recorder must outlive the steps built on it.
struct Recorder {
  int checks = 0;
  int downloads = 0;
  std::vector<std::string> offers;
};

// The scripted results are captured by value, so each call of a step returns the same answer
// however often the cycle asks. The lambdas fill the aggregate by position: check, download,
// offer.
CycleSteps steps(Recorder& seen, base::Result<std::optional<UpdateRecord>> found,
                 base::Result<std::vector<std::uint8_t>> package) {
  return {[&seen, found] {
            ++seen.checks;
            return found;
          },
          [&seen, package](const UpdateRecord&) {
            ++seen.downloads;
            return package;
          },
          [&seen](const std::string& label) { seen.offers.push_back(label); }};
}

UpdateRecord release(std::string version) {
  UpdateRecord record;
  record.version = std::move(version);
  return record;
}

TEST(UpdateCycleTest, AVerifiedDownloadIsParkedThenOffered) {
  base::PoisonLock<std::optional<PendingUpdate>> pending;
  Recorder seen;
  ASSERT_TRUE(run_cycle(
      pending, steps(seen, std::optional(release("1.48.0")), std::vector<std::uint8_t>{1, 2})));
  // Comparing the whole vector also proves that the offer was made exactly once.
  EXPECT_EQ(seen.offers, std::vector<std::string>{"Restart to update to 1.48.0"});
  auto slot = pending.lock();
  // Three layers are unwrapped here: the outcome of locking, the guard inside it, and the optional
  // that the guard protects. The guard stays held until the test ends.
  ASSERT_TRUE(slot && (*slot)->has_value());
  EXPECT_EQ((**slot)->record.version, "1.48.0");
  EXPECT_EQ((**slot)->package, (std::vector<std::uint8_t>{1, 2}));
}

TEST(UpdateCycleTest, WhileAnUpdateIsPendingTheFeedIsNotAsked) {
  // The slot starts full with 1.48.0 while the feed would answer 1.49.0, so a cycle that asked
  // anyway would show up in the counters or in the stored version. Skipping the check still counts
  // as success.
  base::PoisonLock<std::optional<PendingUpdate>> pending(PendingUpdate{release("1.48.0"), {7}});
  Recorder seen;
  ASSERT_TRUE(run_cycle(
      pending, steps(seen, std::optional(release("1.49.0")), std::vector<std::uint8_t>{})));
  EXPECT_EQ(seen.checks, 0);
  EXPECT_EQ(seen.downloads, 0);
  EXPECT_TRUE(seen.offers.empty());
  EXPECT_EQ((**pending.lock())->record.version, "1.48.0");
}

TEST(UpdateCycleTest, NothingNewerOrAFailedDownloadChangesNothing) {
  base::PoisonLock<std::optional<PendingUpdate>> pending;
  Recorder none;
  EXPECT_TRUE(
      run_cycle(pending, steps(none, std::optional<UpdateRecord>(), std::vector<std::uint8_t>{})));
  // An empty optional from the check means nothing newer: the cycle succeeds and stops before the
  // download step.
  EXPECT_EQ(none.downloads, 0);
  Recorder failed;
  auto result = run_cycle(pending, steps(failed, std::optional(release("1.48.0")),
                                         base::fail("The signature verification failed")));
  EXPECT_EQ(result.error().message, "The signature verification failed");
  EXPECT_TRUE(failed.offers.empty());
  // Both runs used the same slot, so this one check shows that neither of them filled it.
  EXPECT_FALSE((*pending.lock())->has_value());
}

// Whatever a cycle throws ends that cycle as a failure with a message, so
// the watcher's thread lives on to the next one.
TEST(UpdateCycleTest, AnExceptionEndsOnlyTheCycleWithAMessage) {
  struct Case {
    const char* name;
    // The thrown int does not derive from std::exception and has no text to add, so its expected
    // message stops at the general wording. An ordinary failure keeps its own message unchanged.
    std::function<base::Result<void>()> cycle;
    std::string message;
  } cases[] = {
      {"OutOfMemory", []() -> base::Result<void> { throw std::bad_alloc(); },
       "out of memory during the update check"},
      {"StandardException",
       []() -> base::Result<void> { throw std::length_error("vector too long"); },
       "the update check failed: vector too long"},
      {"SomethingElse", []() -> base::Result<void> { throw 42; }, "the update check failed"},
      {"PlainFailure", [] { return base::Result<void>(base::fail("Could not connect")); },
       "Could not connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = contain_failures(c.cycle);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_TRUE(contain_failures([] { return base::Result<void>(); }));
}

// The watcher on a clock of the test's: each pause is recorded, and the
// watch ends when the script of pauses runs out.
struct FakeClock {
  // How many pauses still answer true. The pause after those answers false and ends the watch, so
  // N here gives N + 1 cycles and N + 1 recorded pauses.
  int pauses_left;
  std::vector<std::chrono::seconds> pauses;
  // The returned function holds a pointer to this clock, which must therefore stay in place for
  // the whole watch.
  std::function<bool(std::chrono::seconds)> pause() {
    return [this](std::chrono::seconds interval) {
      pauses.push_back(interval);
      return pauses_left-- > 0;
    };
  }
};

TEST(UpdateWatchTest, ACycleAtOnceThenOneAfterEveryPauseOfTheInterval) {
  FakeClock clock{2, {}};
  int cycles = 0;
  std::vector<std::string> reports;
  watch({[&] {
           ++cycles;
           return base::Result<void>();
         },
         [&](const std::string& message) { reports.push_back(message); }, clock.pause()},
        std::chrono::hours(6));
  // With 2 pauses left the run is cycle, true, cycle, true, cycle, false: three cycles, and three
  // pauses of 21600 seconds each.
  EXPECT_EQ(cycles, 3);
  EXPECT_EQ(clock.pauses, std::vector<std::chrono::seconds>(3, std::chrono::hours(6)));
  EXPECT_TRUE(reports.empty());
}

TEST(UpdateWatchTest, AFailedCycleIsReportedOnceAndTheNextStillComes) {
  const std::function<base::Result<void>()> script[] = {
      [] { return base::Result<void>(base::fail("Could not connect")); },
      []() -> base::Result<void> { throw std::bad_alloc(); },
      [] { return base::Result<void>(); },
      []() -> base::Result<void> { throw std::runtime_error("broken"); },
  };
  // Three true pauses allow exactly the four cycles of the script. A larger number would index
  // past its end, so change the two together.
  FakeClock clock{3, {}};
  std::size_t cycles = 0;
  std::vector<std::string> reports;
  // The counter goes up before the entry runs, so a cycle that throws is counted too.
  watch({[&] { return script[cycles++](); },
         [&](const std::string& message) { reports.push_back(message); }, clock.pause()},
        std::chrono::seconds(6));
  EXPECT_EQ(cycles, 4u);
  // Four cycles leave three reports, since the third one succeeds and has nothing to say.
  EXPECT_EQ(reports,
            (std::vector<std::string>{"Could not connect", "out of memory during the update check",
                                      "the update check failed: broken"}));
}

TEST(UpdateWatchTest, WhenEvenTheReportFailsAFixedLineIsWrittenAndTheNextCycleComes) {
  FakeClock clock{1, {}};
  int cycles = 0;
  ::testing::internal::CaptureStderr();
  watch({[&] {
           ++cycles;
           return base::Result<void>(base::fail("Could not connect"));
         },
         [](const std::string&) { throw std::bad_alloc(); }, clock.pause()},
        std::chrono::seconds(6));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cycles, 2);
  // The fixed line carries neither the cycle's message nor the reporter's exception, and it
  // appears once for each of the two cycles.
  EXPECT_EQ(written, "[updater] the update check failed\n[updater] the update check failed\n");
}

}  // namespace
}  // namespace tevani::update
