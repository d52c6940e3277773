// Background updates on the real binary against an HTTPS feed on loopback,
// trusted through a certificate authority made for the test.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "support/tray_menu.hpp"
#include "update_shell.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

// An AppImage build's program file in a folder of the test, and what the
// update puts in its place: a program that notes how it was started.
class InstallTest : public UpdateTest {
 public:
  InstallTest() {
    std::filesystem::create_directories(apps());
    std::filesystem::create_directories(temporary());
    std::ofstream(program()) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(program(), std::filesystem::perms(0751));
  }
  std::filesystem::path apps() const { return desktop.root() / "apps"; }
  std::filesystem::path program() const { return apps() / "Tevani.AppImage"; }
  std::filesystem::path temporary() const { return desktop.root() / "tmp"; }
  std::filesystem::path marker() const { return desktop.root() / "restarted"; }
  std::string new_program() const {
    return "#!/bin/sh\necho \"$@\" > '" + marker().string() + "'\n";
  }

  // Starts the shell from the program file and waits until the update is offered.
  Process start_with_update(const std::string& package_bytes) {
    feed.serve(manifest_path, 200, manifest("1.48.0", publish_package(package_bytes)));
    auto shell = start(true, {{"APPIMAGE", program().string()}, {"TMPDIR", temporary().string()}},
                       {"--hidden", "two words"});
    EXPECT_TRUE(wait_until([&] {
      return update_label(shell) == "Restart to update to 1.48.0 (enabled)";
    })) << shell.output();
    return shell;
  }

  bool click(Process& shell, const std::string& label) {
    auto menu = TrayMenu::find(desktop.bus_address(), shell.pid(), "quill");
    return menu && menu->click(label);
  }

  // A gzip-compressed tar archive with these files.
  std::string archive(const std::map<std::string, std::string>& files) {
    const auto folder = desktop.root() / "archive";
    std::filesystem::create_directories(folder);
    std::string names;
    for (const auto& [name, content] : files) {
      std::ofstream(folder / name) << content;
      std::filesystem::permissions(folder / name, std::filesystem::perms(0755));
      names += " '" + name + "'";
    }
    const auto file = desktop.root() / "package.tar.gz";
    EXPECT_EQ(
        std::system(
            ("tar -czf '" + file.string() + "' -C '" + folder.string() + "'" + names).c_str()),
        0);
    return read_file(file);
  }

  // Other parts of the shell keep files of their own in TMPDIR while it runs.
  bool no_temporary_folders() const {
    for (const auto& entry : std::filesystem::directory_iterator(temporary()))
      if (entry.path().filename().string().starts_with("tevani-update-")) return false;
    return true;
  }
};

TEST_F(InstallTest, TheUpdateItemReplacesTheProgramAndStartsItWithTheSameArguments) {
  auto shell = start_with_update(new_program());
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.output();
  EXPECT_TRUE(wait_until([&] { return read_file(marker()) == "--hidden two words\n"; }))
      << read_file(marker());
  EXPECT_EQ(read_file(program()), new_program());
  EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0751));
  EXPECT_TRUE(no_temporary_folders());
}

TEST_F(InstallTest, QuitInstallsAndEndsWithStatusZero) {
  auto shell = start_with_update(new_program());
  ASSERT_TRUE(click(shell, "Quit Tevani"));
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.output();
  EXPECT_EQ(read_file(program()), new_program());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_TRUE(no_temporary_folders());
}

TEST_F(InstallTest, TheAppImageEntryOfAnArchiveIsInstalled) {
  auto shell =
      start_with_update(archive({{"notes.txt", "read me"}, {"x.AppImage", new_program()}}));
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  EXPECT_EQ(shell.wait_exit(30s), 0) << shell.output();
  EXPECT_EQ(read_file(program()), new_program());
  EXPECT_TRUE(wait_until([&] { return read_file(marker()) == "--hidden two words\n"; }));
  EXPECT_TRUE(no_temporary_folders());
}

TEST_F(InstallTest, AnArchiveWithoutAnAppImageKeepsTheProgramAndTheUpdate) {
  const std::string before = read_file(program());
  auto shell = start_with_update(archive({{"notes.txt", "read me"}}));
  ASSERT_TRUE(click(shell, "Restart to update to 1.48.0"));
  const std::string expected =
      "could not install 1.48.0: binary for the current target not found in the archive";
  EXPECT_TRUE(wait_until([&] { return update_log().find(expected) != std::string::npos; }))
      << shell.output();
  EXPECT_EQ(lines_starting(shell.output(), "[updater]"),
            std::vector<std::string>{"[updater] " + expected});
  EXPECT_TRUE(shell.running());
  EXPECT_EQ(read_file(program()), before);
  EXPECT_EQ(std::filesystem::status(program()).permissions(), std::filesystem::perms(0751));
  EXPECT_EQ(update_label(shell), "Restart to update to 1.48.0 (enabled)");
  EXPECT_TRUE(no_temporary_folders());
}

TEST_F(UpdateTest, ANewerReleaseIsDownloadedVerifiedAndOfferedInTheTray) {
  feed.serve(manifest_path, 200, manifest("v1.48.0", publish_package()));
  auto shell = start();
  EXPECT_TRUE(wait_until([&] {
    return update_label(shell) == "Restart to update to 1.48.0 (enabled)";
  })) << update_label(shell)
      << "\n"
      << shell.output();
  EXPECT_EQ(feed.requests(manifest_path), 1u);
  EXPECT_EQ(feed.requests(package_path), 1u);
  EXPECT_TRUE(lines_starting(shell.output(), "[updater]").empty()) << shell.output();
}

// No SSL_CERT_FILE: the feed's authority is known only to the system's own
// bundle, as a company's authority installed by the administrator would be.
TEST_F(UpdateTest, AnAuthorityOnlyInTheSystemStoreIsTrusted) {
  feed.serve(manifest_path, 200, manifest("1.48.0", publish_package()));
  auto shell = start(false, {}, {"--hidden"}, feed.authority());
  EXPECT_TRUE(wait_until([&] {
    return update_label(shell) == "Restart to update to 1.48.0 (enabled)";
  })) << update_label(shell)
      << "\n"
      << shell.output();
  EXPECT_TRUE(lines_starting(shell.output(), "[updater]").empty()) << shell.output();
}

// The shell built with six seconds between the watcher's cycles where this
// build has six hours, so that its next cycle comes within the test. Every
// other wait keeps its time, so the checks themselves run as on a desktop.
constexpr const char* quick_watch = TEVANI_QUICK_WATCH_BINARY;

TEST_F(UpdateTest, WithNothingNewTheFeedIsAskedAgainEverySixHours) {
  feed.serve(manifest_path, 204, "");
  auto shell = start(true, {}, {"--hidden"}, {}, quick_watch);
  EXPECT_TRUE(wait_until([&] { return feed.requests(manifest_path) >= 3; }, 30s))
      << feed.requests(manifest_path) << "\n"
      << shell.output();
  EXPECT_TRUE(lines_starting(shell.output(), "[updater]").empty()) << shell.output();
}

TEST_F(UpdateTest, WhileAnUpdateIsPendingTheFeedIsNotAskedAgain) {
  feed.serve(manifest_path, 200, manifest("1.48.0", publish_package()));
  auto shell = start(true, {}, {"--hidden"}, {}, quick_watch);
  ASSERT_TRUE(wait_until([&] {
    return update_label(shell) == "Restart to update to 1.48.0 (enabled)";
  })) << update_label(shell)
      << "\n"
      << shell.output();
  // Three cycles' time, in which the shell above asked twice more.
  EXPECT_FALSE(wait_until([&] { return feed.requests(manifest_path) > 1; }, 18s)) << shell.output();
  EXPECT_EQ(feed.requests(package_path), 1u);
  EXPECT_TRUE(shell.running());
}

struct QuietCase {
  const char* name;
  const char* version;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class NoNewerReleaseTest : public UpdateTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(NoNewerReleaseTest, ChangesNothingAndLogsNothing) {
  feed.serve(manifest_path, 200, manifest(GetParam().version, publish_package()));
  auto shell = start();
  ASSERT_TRUE(wait_until([&] { return feed.requests(manifest_path) == 1; })) << shell.output();
  // Give the answer time to be read; nothing may come of it.
  EXPECT_FALSE(
      wait_until([&] { return feed.requests(package_path) > 0 || !update_log().empty(); }, 2s));
  EXPECT_EQ(update_label(shell), "Tevani 1.47.0 (disabled)");
  EXPECT_TRUE(lines_starting(shell.output(), "[updater]").empty()) << shell.output();
}

INSTANTIATE_TEST_SUITE_P(Versions, NoNewerReleaseTest,
                         ::testing::Values(QuietCase{"Equal", "1.47.0"},
                                           QuietCase{"Older", "v1.46.3"},
                                           QuietCase{"PreReleaseOfCurrent", "1.47.0-beta.2"}),
                         [](const auto& test) { return std::string(test.param.name); });

struct FailureCase {
  const char* name;
  std::function<void(UpdateTest&)> arrange;
  bool trusted;
  std::string message;  // exact, or a prefix when it ends with "*"
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailureTest : public UpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailureTest, OneLineOnStandardErrorAndOneRecordInTheLog) {
  GetParam().arrange(*this);
  auto shell = start(GetParam().trusted);
  ASSERT_TRUE(wait_until([&] { return !lines_starting(shell.output(), "[updater]").empty(); }))
      << shell.output();
  auto lines = lines_starting(shell.output(), "[updater]");
  ASSERT_EQ(lines.size(), 1u) << shell.output();
  const std::string& expected = GetParam().message;
  const std::string message = lines[0].substr(std::string("[updater] ").size());
  if (expected.ends_with('*'))
    EXPECT_TRUE(message.starts_with(expected.substr(0, expected.size() - 1))) << message;
  else
    EXPECT_EQ(message, expected);
  // The same message, after the time and a space, in the log file.
  const std::string log = update_log();
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.substr(log.find(' ') + 1), message + "\n");
  EXPECT_EQ(update_label(shell), "Tevani 1.47.0 (disabled)");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateFailureTest,
    ::testing::Values(
        FailureCase{"ManifestNotFound", [](UpdateTest&) {}, true,
                    "Could not fetch a valid release JSON from the remote"},
        FailureCase{"FeedUnreachable", [](UpdateTest& test) { test.feed.stop(); }, true,
                    "Could not connect*"},
        FailureCase{"PackageNotFound",
                    [](UpdateTest& test) {
                      test.feed.serve(manifest_path, 200,
                                      test.manifest("1.48.0", test.publish_package()));
                      test.feed.serve(package_path, 404, "");
                    },
                    true, "`Download request failed with status: 404 Not Found`"},
        FailureCase{"BadSignature",
                    [](UpdateTest& test) {
                      const std::string signature = test.publish_package();
                      test.feed.serve(manifest_path, 200, test.manifest("1.48.0", signature));
                      test.feed.serve(package_path, 200, "tampered program bytes");
                    },
                    true, "The signature verification failed"},
        FailureCase{"NoPackageForThisMachine",
                    [](UpdateTest& test) {
                      test.feed.serve(
                          manifest_path, 200,
                          test.manifest("1.48.0", test.publish_package(), "windows-x86_64"));
                    },
                    true,
                    "None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
                    "response `platforms` "
                    "object"},
        // The system's authorities do not know the test's: the feed is refused.
        FailureCase{"UntrustedCertificate",
                    [](UpdateTest& test) {
                      test.feed.serve(manifest_path, 200,
                                      test.manifest("1.48.0", test.publish_package()));
                    },
                    false, "*"}),
    [](const auto& test) { return std::string(test.param.name); });

// More than the shell reads from the feed (a manifest up to 1 MiB, a package
// up to 1 GiB): the check ends with one line, the shell stays up and the
// watcher's next cycle comes.
struct LimitCase {
  const char* name;
  std::function<void(UpdateTest&)> arrange;
  std::string message;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class UpdateLimitTest : public UpdateTest, public ::testing::WithParamInterface<LimitCase> {};

constexpr std::size_t mebibyte = std::size_t{1} << 20;

TEST_P(UpdateLimitTest, EndsTheCheckWithOneLineAndTheNextCycleComes) {
  GetParam().arrange(*this);
  auto shell = start(true, {}, {"--hidden"}, {}, quick_watch);
  const std::string log_line = GetParam().message + "\n";
  // A gibibyte over loopback TLS takes its time on a busy machine.
  ASSERT_TRUE(wait_until([&] { return !update_log().empty(); }, 150s)) << shell.output();
  // The next cycle is six seconds away in this shell: this is the first one's doing.
  EXPECT_EQ(lines_starting(shell.output(), "[updater]"),
            std::vector<std::string>{"[updater] " + GetParam().message})
      << shell.output();
  const std::string log = update_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.substr(log.find(' ') + 1), log_line);
  EXPECT_TRUE(wait_until([&] { return feed.requests(manifest_path) >= 2; }, 30s)) << shell.output();
  EXPECT_TRUE(shell.running()) << shell.output();
  EXPECT_EQ(update_label(shell), "Tevani 1.47.0 (disabled)");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UpdateLimitTest,
    ::testing::Values(
        // Chunked, so only counting the bytes can stop it.
        LimitCase{"Manifest20MiB",
                  [](UpdateTest& test) {
                    test.feed.stream(manifest_path, std::string(mebibyte, ' '), 20);
                  },
                  "the update manifest is larger than 1 MiB"},
        // 64 KiB arrive, then the connection ends: only the header tells.
        LimitCase{"ManifestAnnouncing8GiB",
                  [](UpdateTest& test) {
                    test.feed.stream(manifest_path, std::string(64 * 1024, ' '), 1,
                                     std::uint64_t{8} << 30);
                  },
                  "the update manifest is larger than 1 MiB"},
        LimitCase{"PackageAnnouncing8GiB",
                  [](UpdateTest& test) {
                    test.feed.serve(manifest_path, 200,
                                    test.manifest("1.48.0", test.publish_package()));
                    test.feed.stream(package_path, std::string(64 * 1024, 'x'), 1,
                                     std::uint64_t{8} << 30);
                  },
                  "the update package is larger than 1 GiB"},
        // Chunked and without end as far as the shell can tell: the server
        // gives up by itself a little past the limit.
        LimitCase{"PackageWithoutEnd",
                  [](UpdateTest& test) {
                    test.feed.serve(manifest_path, 200,
                                    test.manifest("1.48.0", test.publish_package()));
                    test.feed.stream(package_path, std::string(mebibyte, 'x'), 1024 + 64);
                  },
                  "the update package is larger than 1 GiB"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e
