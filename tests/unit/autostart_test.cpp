/*
 * Checks how the program registers itself to start at login: quoting its path for the Exec line,
 * composing the desktop entry, choosing the executable to name, and writing, detecting and
 * removing the entry file. The quoting table is run twice, once against the exact text and once
 * through GLib's parsers, so both the spelling and its meaning are pinned. The tests that touch
 * files work in a temporary home directory and carry state through the disk alone, as service()
 * builds a new object at each call.
 */
#include "desktop/autostart.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

namespace tevani::desktop {
namespace {

struct QuoteCase {
  // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
  // and underscores.
  const char* name;
  std::string path;
  // Quoting comes first and the value escape second: a double quote in the path becomes \" and
  // then \\", and one backslash becomes two and then four.
  std::string exec;  // as written after "Exec="
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QuoteCase; without it a failure would print the struct as raw bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

// What GLib's desktop-entry reader and the usual launchers undo: the value
// escapes first, then the quoting, and %% as a literal percent.
const QuoteCase quote_cases[] = {
    {"PlainPathUnchanged", "/usr/bin/tevani", "/usr/bin/tevani"},
    {"Space", "/opt/My Apps/tevani", "\"/opt/My Apps/tevani\""},
    {"DoubleQuote", "/opt/a\"b/tevani", "\"/opt/a\\\\\"b/tevani\""},
    {"SingleQuoteNeedsQuotesOnly", "/opt/it's/tevani", "\"/opt/it's/tevani\""},
    {"Backslash", "/opt/a\\b/tevani", "\"/opt/a\\\\\\\\b/tevani\""},
    {"Dollar", "/opt/$HOME/tevani", "\"/opt/\\\\$HOME/tevani\""},
    {"Backquote", "/opt/`x`/tevani", "\"/opt/\\\\`x\\\\`/tevani\""},
    {"PercentWithoutQuotes", "/opt/100%/tevani", "/opt/100%%/tevani"},
    {"PercentInsideQuotes", "/opt/100 %/tevani", "\"/opt/100 %%/tevani\""},
    {"TabAsValueEscape", "/opt/a\tb", "\"/opt/a\\tb\""},
    {"OtherReservedCharacters", "/opt/a;b&c|d", "\"/opt/a;b&c|d\""},
    {"NonAsciiUnchanged", "/opt/caf\xC3\xA9/tevani", "/opt/caf\xC3\xA9/tevani"},
};

class ExecArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecArgumentTest, QuotesByTheDesktopEntryRules) {
  EXPECT_EQ(exec_argument(GetParam().path), GetParam().exec);
}

// Read back the way desktop launchers read it: the key file's string
// escapes, then shell-style quoting, then "%%" as "%".
TEST_P(ExecArgumentTest, ReadsBackAsThePath) {
  const std::string entry = autostart_entry({"Tevani", GetParam().path, {"--hidden"}});
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(
      g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
  // Undoes the value escapes, so \\" is \" again by the time the shell parser sees it.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  gint argc = 0;
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
  ASSERT_EQ(argc, 2) << exec;
  std::string first = argv[0];
  // Searching on from at + 1 steps over the percent just written, so four in a row become two, not
  // one.
  for (auto at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1))
    first.replace(at, 2, "%");
  EXPECT_EQ(first, GetParam().path) << exec;
  EXPECT_STREQ(argv[1], "--hidden");
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(file);
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecArgumentTest, ::testing::ValuesIn(quote_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// The last line has no newline after it, and the comparison is exact.
TEST(AutostartEntryTest, HasExactlyTheEightLines) {
  EXPECT_EQ(autostart_entry({"Tevani", "/opt/My Apps/tevani", {"--hidden"}}),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tevani\n"
            "Comment=Tevani startup script\nExec=\"/opt/My Apps/tevani\" --hidden\n"
            "StartupNotify=false\nTerminal=false");
}

TEST(AutostartExecutableTest, TheCapturedProgramFileUnlessAnAppImagePathIsNotText) {
  const auto running = std::filesystem::read_symlink("/proc/self/exe");
  using base::ProgramFile;
  EXPECT_EQ(autostart_executable(ProgramFile{"/home/u/Tevani.AppImage", true}).value(),
            "/home/u/Tevani.AppImage");
  EXPECT_EQ(autostart_executable(ProgramFile{"/usr/bin/tevani", false}).value(), "/usr/bin/tevani");
  // The byte FF cannot occur in UTF-8, so this path cannot be written as text in the entry; the
  // result is then the file of the running process, here the test binary itself.
  EXPECT_EQ(autostart_executable(ProgramFile{"/home/u/\xFF.AppImage", true}).value(), running);
  EXPECT_FALSE(autostart_executable(base::fail("no program")));
}

class LaunchAtLoginTest : public ::testing::Test {
 protected:
  LaunchAtLoginTest() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array; home copies
    // the result before the array goes out of scope.
    char pattern[] = "/tmp/autostart-test-XXXXXX";
    home = mkdtemp(pattern);
  }

 public:
  ~LaunchAtLoginTest() override { std::filesystem::remove_all(home); }

 protected:
  std::filesystem::path entry() const { return home / ".config/autostart/Tevani.desktop"; }
  LaunchAtLogin service() const {
    return LaunchAtLogin({"Tevani", "/usr/bin/tevani", {"--hidden"}}, home);
  }

  std::filesystem::path home;
};

TEST_F(LaunchAtLoginTest, EnableCreatesTheFolderAndDisableRemovesTheEntry) {
  auto launch = service();
  // No entry and no .config folder yet: the answer is a plain false, not an error.
  EXPECT_FALSE(launch.is_enabled().value());
  ASSERT_TRUE(launch.enable());
  EXPECT_TRUE(launch.is_enabled().value());
  std::ifstream file(entry());
  const std::string content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(content, autostart_entry({"Tevani", "/usr/bin/tevani", {"--hidden"}}));
  struct stat info{};
  ASSERT_EQ(stat(entry().c_str(), &info), 0);
  // The entry must get the default mode for new files, 0666 less the umask: with a umask of 022
  // that is 0644. The umask can be read only by setting it, so the lambda sets 0 and at once puts
  // the old value back.
  EXPECT_EQ(
      info.st_mode & 0777, 0666u & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
      }());

  ASSERT_TRUE(launch.disable());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(launch.is_enabled().value());
  // Nothing to remove is no failure.
  EXPECT_TRUE(launch.disable());
}

TEST_F(LaunchAtLoginTest, EnablingAgainOverwritesTheEntry) {
  std::filesystem::create_directories(entry().parent_path());
  // The old entry is made longer than the new one, so that writing over it without truncating
  // would leave a tail of x's. The temporary stream closes at the end of the statement, which puts
  // the text on disk before enable() runs.
  std::ofstream(entry()) << "[Desktop Entry]\nExec=/old/place/tevani --hidden\nX-Long-Line="
                         << std::string(4096, 'x');
  ASSERT_TRUE(service().enable());
  std::ifstream file(entry());
  const std::string content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(content, autostart_entry({"Tevani", "/usr/bin/tevani", {"--hidden"}}));
}

TEST_F(LaunchAtLoginTest, UnwritableFolderFailsWithTheSystemMessage) {
  // A file where the folder should be: root may write anywhere, but not into a file.
  std::filesystem::create_directories(home / ".config");
  std::ofstream(home / ".config/autostart") << "not a folder";
  auto enabled = service().enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().message, "Not a directory");
  // The path to the entry now leads through a regular file, yet asking about it still gives false
  // and not an error.
  EXPECT_FALSE(service().is_enabled().value());
}

// Construction accepts a missing home; the failure shows up in the result of each operation
// instead.
TEST(LaunchAtLoginWithoutHomeTest, EveryOperationNamesTheMissingHome) {
  LaunchAtLogin launch({"Tevani", "/usr/bin/tevani", {"--hidden"}}, std::nullopt);
  EXPECT_EQ(launch.is_enabled().error().message, "Failed to find home directory");
  EXPECT_EQ(launch.enable().error().message, "Failed to find home directory");
  EXPECT_EQ(launch.disable().error().message, "Failed to find home directory");
}

TEST(AutostartPathTest, FollowsTheHomeDirectoryOnly) {
  EXPECT_EQ(autostart_path("/home/ann", "Tevani"), "/home/ann/.config/autostart/Tevani.desktop");
}

}  // namespace
}  // namespace tevani::desktop
