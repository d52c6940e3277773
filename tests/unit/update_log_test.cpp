/*
 * Checks that an update error goes to standard error and, when a log folder is given and can be
 * used, also to the end of updater.log as a Unix time, a space and the message. Each test gets its
 * own temporary root, which is deleted with the fixture.
 */
#include "update/update_log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace tevani::update {
namespace {

class UpdateLogTest : public ::testing::Test {
 protected:
  UpdateLogTest() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/update-log-test-XXXXXX";
    root = mkdtemp(pattern);
  }

 public:
  ~UpdateLogTest() override { std::filesystem::remove_all(root); }

 protected:
  std::string log() const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(root / "a/b/logs/updater.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path root;
};

TEST_F(UpdateLogTest, RecordsAppendWithTheTimeAndTheMessageAsGiven) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  testing::internal::CaptureStderr();
  // Nothing has created a/b/logs yet, so this first call also covers making the nested folders.
  log_update_error("Could not fetch a valid release JSON from the remote", root / "a/b/logs");
  log_update_error("two\nlines", root / "a/b/logs");
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[updater] Could not fetch a valid release JSON from the remote\n[updater] two\nlines\n");
  const std::string text = log();
  const auto space = text.find(' ');
  ASSERT_NE(space, std::string::npos) << text;
  const long long stamp = std::stoll(text.substr(0, space));
  EXPECT_GE(stamp, before);
  // Five seconds of slack let a slow run pass while still catching a wrong clock or unit.
  EXPECT_LE(stamp, before + 5);
  const auto first_end = text.find('\n');
  // The length takes in both the space and the newline, so the record's ending is compared as
  // well.
  EXPECT_EQ(text.substr(space, first_end - space + 1),
            " Could not fetch a valid release JSON from the remote\n");
  const std::string second = text.substr(first_end + 1);
  // The line break inside the message is kept, so one record may span several lines.
  EXPECT_EQ(second.substr(second.find(' ')), " two\nlines\n");
}

TEST_F(UpdateLogTest, AnUnwritableFolderLeavesOnlyTheStandardErrorLine) {
  // A regular file named "a" blocks the creation of a/b/logs beneath it, whatever the user's
  // permissions.
  std::ofstream(root / "a") << "a file where a folder should be";
  testing::internal::CaptureStderr();
  log_update_error("failed", root / "a/b/logs");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[updater] failed\n");
  EXPECT_FALSE(std::filesystem::exists(root / "a/b"));
}

TEST_F(UpdateLogTest, WithoutALogFolderOnlyTheStandardErrorLine) {
  testing::internal::CaptureStderr();
  log_update_error("failed", std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[updater] failed\n");
}

}  // namespace
}  // namespace tevani::update
