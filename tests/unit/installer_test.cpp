/*
 * Checks how update packages are recognised from their bytes and how an AppImage program file is
 * replaced on disk. The recognition tests are pure byte checks, while the replacement tests run
 * install_package against real files in a fresh folder under /tmp. The fixture builds that folder,
 * points the temporary and cache variables into it and removes it afterwards. Tests then list the
 * folders and read the program back, so a leftover file fails a test just as wrong content does.
 * The environment variables belong to the whole process, so these tests cannot share a process in
 * parallel.
 */
#include "update/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace tevani::update {
namespace {

// The span owns nothing, so the string must outlive it. Passing a named string, as the callers
// here do, keeps the bytes alive for the whole call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PackageRecognitionTest, ByTheFirstBytesAndTheLeastSize) {
  // The ar magic takes 8 bytes, the member header 60 and the content "2.0\n" 4, which makes 72.
  // DebianCutShort keeps 20 of them, which ends inside the member name at "debian-binar", so the
  // magic alone must not be enough.
  const std::string deb =
      "!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n";
  // Four magic bytes and 93 fillers make 97 bytes, the shortest input here that counts as an RPM.
  // RpmOneByteShort drops one byte and must be refused although its magic is intact.
  const std::string rpm = std::string("\xED\xAB\xEE\xDB", 4) + std::string(93, 'x');
  const std::string gzip = "\x1F\x8B\x08";
  struct Case {
    const char* name;
    std::string bytes;
    bool debian, redhat, gzipped;
  } cases[] = {
      {"Debian", deb, true, false, false},
      {"DebianCutShort", deb.substr(0, 20), false, false, false},
      {"PlainArArchive", "!<arch>\nother-member          ", false, false, false},
      {"Rpm", rpm, false, true, false},
      {"RpmOneByteShort", rpm.substr(0, 96), false, false, false},
      {"Gzip", gzip, false, false, true},
      {"GzipOtherMethod", "\x1F\x8B\x07", false, false, false},
      {"Elf",
       "\x7F"
       "ELF\x02\x01\x01",
       false, false, false},
      {"Empty", "", false, false, false},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure below, since the three expectations look the same for each
    // row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_debian_package(bytes_of(c.bytes)), c.debian);
    EXPECT_EQ(is_rpm_package(bytes_of(c.bytes)), c.redhat);
    EXPECT_EQ(is_gzip(bytes_of(c.bytes)), c.gzipped);
  }
}

TEST(PackageRecognitionTest, AWrongKindIsRefusedBeforeAnythingRuns) {
  // The literal is split after \x7F because a hex escape takes in as many hex digits as follow,
  // and the E of ELF is one.
  const std::string elf =
      "\x7F"
      "ELF not a package";
  // The target path does not exist, so getting the format message rather than a file or command
  // error shows that the bytes are checked first.
  EXPECT_EQ(install_package(bytes_of(elf), PackageKind::deb, "/nonexistent/tevani").error().message,
            "invalid updater binary format");
  EXPECT_EQ(install_package(bytes_of(elf), PackageKind::rpm, "/nonexistent/tevani").error().message,
            "invalid updater binary format");
}

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file, so compare with non-empty content to prove that a file exists.
std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, hence the sort before a comparison with a fixed list. Names with
// a leading dot are included, which is what lets hidden leftovers show up.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An AppImage build's program file in a folder of its own, with the
// temporary and cache folders pointed where the test looks.
class ReplacementTest : public ::testing::Test {
 protected:
  ReplacementTest() {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/tevani-replacement-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root / "apps");
    fs::create_directories(root / "tmp");
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // mode is set and before a test reads it.
    std::ofstream(program()) << old_program;
    // 0751 is an unlikely default, so finding it after an install shows that the old file's mode
    // was carried over and not left to the umask.
    fs::permissions(program(), fs::perms(0751));
    use_temporary_folders(root / "tmp");
  }

 public:
  ~ReplacementTest() override {
    // The variables are removed, not put back to earlier values. A later test that needs them has
    // to set them itself.
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    fs::remove_all(root);
  }

 protected:
  // The final 1 overwrites an existing value, so a test can call this again to move the folders
  // after the constructor has run.
  void use_temporary_folders(const fs::path& folder) {
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  }
  fs::path program() const { return root / "apps" / "Tevani.AppImage"; }

  // A gzip-compressed tar archive of these files.
  std::string archive(const std::vector<std::pair<std::string, std::string>>& files) {
    // Kept beside apps and tmp rather than inside them, so the archive's sources do not appear in
    // the listings that tests compare.
    fs::create_directories(root / "archive");
    std::string names;
    for (const auto& [name, content] : files) {
      std::ofstream(root / "archive" / name) << content;
      // Each name is quoted for the shell with a space in front, for example " 'notes.txt'". A
      // name containing a single quote would break the command.
      names += " '" + name + "'";
    }
    const auto file = root / "package.tar.gz";
    // With -C the members are stored under their bare names, without the test folder's path.
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string.
    EXPECT_EQ(std::system(("tar -czf '" + file.string() + "' -C '" + (root / "archive").string() +
                           "'" + names)
                              .c_str()),
              0);
    return read_all(file);
  }

  const std::string old_program = "#!/bin/sh\necho old\n";
  const std::string new_program = "#!/bin/sh\necho new version\n";
  fs::path root;
};

TEST_F(ReplacementTest, TheNewProgramTakesThePlaceOfTheOldOneWhichIsNeverWrittenThrough) {
  // The running program's own view of its file.
  const int running = ::open(program().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  // The descriptor opened above stays open across the install, standing in for a program that is
  // still running from its file.
  ASSERT_TRUE(install_package(bytes_of(new_program), PackageKind::appimage, program()));
  EXPECT_EQ(read_all(program()), new_program);
  EXPECT_EQ(fs::status(program()).permissions(), fs::perms(0751));
  // The buffer is larger than either program: the old one has 19 bytes and the new one 27. Had the
  // install written into the old file, this read would return the new 27 bytes.
  std::string seen(64, '\0');
  seen.resize(static_cast<std::size_t>(::pread(running, seen.data(), seen.size(), 0)));
  ::close(running);
  // The descriptor follows the file and not its name, so it still shows the old content after
  // another file has taken over the path.
  EXPECT_EQ(seen, old_program);
  // Neither the backup's folder nor the new file's temporary name remains.
  EXPECT_TRUE(names_in(root / "tmp").empty());
  EXPECT_EQ(names_in(root / "apps"), std::vector<std::string>{"Tevani.AppImage"});
}

// What an install killed half-way left beside the program goes with the next
// install; files that merely look alike stay.
TEST_F(ReplacementTest, TheNextInstallRemovesWhatAKilledOneLeftAndNothingElse) {
  const std::vector<std::string> kept{".Tevani.AppImage.new-backups",  // seven characters
                                      ".Tevani.AppImage.new-ab_cd1",   // not a letter or digit
                                      "Tevani.AppImage.new-abc123",    // no leading dot
                                      ".Other.AppImage.new-abc123"};   // another program's
  for (const auto& name : kept) std::ofstream(root / "apps" / name) << "user's";
  // Six letters or digits after ".new-" make this the one regular file here that matches the
  // leftover pattern, and it is the one name missing from the expected list.
  std::ofstream(root / "apps" / ".Tevani.AppImage.new-Zx81Qa") << "half a program";
  // A link of that name is no leftover of ours: it stays, and so does its target.
  std::ofstream(root / "notes") << "user's";
  fs::create_symlink(root / "notes", root / "apps" / ".Tevani.AppImage.new-abc123");

  ASSERT_TRUE(install_package(bytes_of(new_program), PackageKind::appimage, program()));
  std::vector<std::string> expected = kept;
  expected.push_back(".Tevani.AppImage.new-abc123");
  expected.push_back("Tevani.AppImage");
  // names_in returns sorted names, so the expected list must be sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(root / "apps"), expected);
  EXPECT_EQ(read_all(root / "notes"), "user's");
  EXPECT_EQ(read_all(program()), new_program);
}

TEST_F(ReplacementTest, AFailedInstallLeavesTheOldProgramAndNothingElse) {
  struct Case {
    const char* name;
    // BrokenArchive starts with the three gzip bytes so that it is taken for an archive and fails
    // while being unpacked, a later stage than the recognition check.
    std::string bytes;
    std::string message;  // empty: the archive reader's own words
  } cases[] = {
      {"ArchiveWithoutAnAppImage", archive({{"notes.txt", "read me"}}),
       "binary for the current target not found in the archive"},
      {"BrokenArchive", std::string("\x1F\x8B\x08", 3) + "not really gzip", ""},
  };
  // The inode is recorded before the loop, as equal content alone could also come from a copy put
  // in the old file's place.
  struct stat before{};
  ASSERT_EQ(::stat(program().c_str(), &before), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto installed = install_package(bytes_of(c.bytes), PackageKind::appimage, program());
    ASSERT_FALSE(installed);
    if (!c.message.empty()) {
      EXPECT_EQ(installed.error().message, c.message);
    }
    EXPECT_FALSE(installed.error().message.empty());
    struct stat after{};
    ASSERT_EQ(::stat(program().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the very same file, untouched
    EXPECT_EQ(read_all(program()), old_program);
    EXPECT_EQ(fs::status(program()).permissions(), fs::perms(0751));
    EXPECT_TRUE(names_in(root / "tmp").empty());
    EXPECT_EQ(names_in(root / "apps"), std::vector<std::string>{"Tevani.AppImage"});
  }
}

TEST_F(ReplacementTest, OnAnotherDeviceThanTheTemporaryFoldersTheProgramsOwnFolderServes) {
  struct stat shm{}, here{};
  // Without a second file system the test would prove nothing, so it is skipped. The device
  // numbers tell whether a rename between the two folders is possible at all, since rename cannot
  // cross file systems.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char pattern[] = "/dev/shm/tevani-replacement-XXXXXX";
  const fs::path elsewhere = mkdtemp(pattern);
  use_temporary_folders(elsewhere);
  auto installed = install_package(bytes_of(new_program), PackageKind::appimage, program());
  // The listing is taken and the folder removed before the first ASSERT, because that may return
  // early and the fixture's destructor cleans up only its own root.
  const auto left_elsewhere = names_in(elsewhere);
  fs::remove_all(elsewhere);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_all(program()), new_program);
  EXPECT_TRUE(left_elsewhere.empty());
  EXPECT_EQ(names_in(root / "apps"), std::vector<std::string>{"Tevani.AppImage"});
}

}  // namespace
}  // namespace tevani::update
