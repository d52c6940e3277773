/*
 * Exercises replace_file, is_partial_write and remove_partial_writes, the first and last against a
 * real file system. Each fixture test gets a fresh folder under /tmp, acts on it, then reads back
 * contents, modes, links or the full set of names, so a stray temporary file shows up as one name
 * too many. The folder goes away with the fixture, also when an ASSERT ends the test early.
 */
#include "desktop/replace_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tevani::desktop {
namespace {

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, so the names go into a set that can be compared whole. Links and
// folders count under their own names, and nothing below them is listed.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename());
  return names;
}

// The umask can only be read by setting it, so it is set to 0 and put straight back. It belongs to
// the whole process: a file made by another thread between the two calls would get an unmasked
// mode.
mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A match needs the target's name, then ".partial-", then exactly six ASCII letters or digits. The
// \xC3\xA9 row is three letters but six bytes, so it passes on length and is refused for its bytes
// alone.
TEST(PartialWriteNameTest, OnlyTheWritersOwnPattern) {
  struct Case {
    const char* name;
    bool partial;
  } cases[] = {
      {".window-state.json.partial-a1B2c3", true},
      {".window-state.json.partial-ZZZZZZ", true},
      {".window-state.json.partial-000000", true},
      // What a user keeps beside the file.
      {".window-state.json.backup", false},
      {".window-state.json.bak", false},
      {".window-state.json.old123", false},
      {".window-state.json~", false},
      {".window-state.json", false},
      // The pattern's length and letters, exactly.
      {".window-state.json.partial-a1B2c", false},
      {".window-state.json.partial-a1B2c3d", false},
      {".window-state.json.partial-a1-2c3", false},
      {".window-state.json.partial-a1.2c3", false},
      {".window-state.json.partial-a1 2c3", false},
      {".window-state.json.partial-\xC3\xA9\xC3\xA9\xC3\xA9", false},
      {".window-state.json.Partial-a1B2c3", false},
      {".window-state.json-partial-a1B2c3", false},
      {"window-state.json.partial-a1B2c3", false},
      {"x.window-state.json.partial-a1B2c3", false},
      {".window-state.jsonpartial-a1B2c3X", false},
      // Another file's writes are not this one's.
      {"Tevani.desktop.partial-a1B2c3", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_partial_write(c.name, ".window-state.json"), c.partial) << c.name;
  // With an empty target name the candidate is the bare pattern, which prefix and suffix matching
  // alone would accept.
  EXPECT_FALSE(is_partial_write(".partial-a1B2c3", ""));
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  ReplaceFileTest() {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/replace-file-test-XXXXXX";
    folder = mkdtemp(pattern);
  }

 public:
  ~ReplaceFileTest() override { std::filesystem::remove_all(folder); }

 protected:
  std::filesystem::path folder;
};

TEST_F(ReplaceFileTest, ReplacesTheContentAndLeavesNothingElse) {
  const auto target = folder / "entry.desktop";
  // The old content is far longer than the new, 10000 bytes against 5, so an overwrite without
  // truncation would leave a tail of x's. The temporary stream closes, and so flushes, at the end
  // of the statement.
  std::ofstream(target) << std::string(10000, 'x');
  ASSERT_TRUE(replace_file(target, "short", 0666));
  EXPECT_EQ(read(target), "short");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"entry.desktop"});
  struct stat info{};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // With a umask of 022 the expected mode is 0666 & ~022 = 0644. A file left at 0600 would fail
  // here yet pass the second check below, which is why both modes are tried.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~current_umask());
  ASSERT_TRUE(replace_file(folder / "private", "x", 0600));
  ASSERT_EQ(::stat((folder / "private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u & ~current_umask());
}

TEST_F(ReplaceFileTest, ALinkIsReplacedAndItsTargetLeftAlone) {
  const auto elsewhere = folder / "elsewhere";
  std::ofstream(elsewhere) << "someone else's";
  const auto target = folder / "entry.desktop";
  // Opening the target for writing would follow this link and change the other file. Reading both
  // files afterwards tells a replaced link from a write through it.
  std::filesystem::create_symlink(elsewhere, target);
  ASSERT_TRUE(replace_file(target, "new", 0666));
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(read(elsewhere), "someone else's");
}

TEST_F(ReplaceFileTest, AFailureCarriesTheSystemMessageAndLeavesNoTemporaryFile) {
  // A folder in the target's place cannot be replaced by a file, so the call fails even though the
  // parent folder is writable, which is when a temporary file could be left behind.
  std::filesystem::create_directory(folder / "entry.desktop");
  auto replaced = replace_file(folder / "entry.desktop", "x", 0666);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "Is a directory");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"entry.desktop"});
  auto missing = replace_file(folder / "no-such-folder" / "file", "x", 0666);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST_F(ReplaceFileTest, TheCleanUpRemovesOnlyOurOwnLeftovers) {
  const auto target = folder / ".window-state.json";
  std::ofstream(target) << "{}";
  std::ofstream(folder / ".window-state.json.partial-a1B2c3") << "{\"ma";
  // An empty leftover is what a write stopped before its first byte would leave, and it has to go
  // as well.
  std::ofstream(folder / ".window-state.json.partial-000000") << "";
  // A user's look-alikes, and things of the pattern that are no file of ours.
  std::ofstream(folder / ".window-state.json.backup") << "mine";
  std::ofstream(folder / ".window-state.json.partial-a1B2c") << "mine";
  std::ofstream(folder / "kept") << "the link's target";
  // "link00" and "folder" are six letters or digits, so both names match the pattern. Only the
  // kind of entry, a link and a directory, keeps them from being removed.
  std::filesystem::create_symlink(folder / "kept", folder / ".window-state.json.partial-link00");
  std::filesystem::create_directory(folder / ".window-state.json.partial-folder");
  remove_partial_writes(target);
  EXPECT_EQ(
      names_in(folder),
      (std::set<std::string>{
          ".window-state.json", ".window-state.json.backup", ".window-state.json.partial-a1B2c",
          "kept", ".window-state.json.partial-link00", ".window-state.json.partial-folder"}));
  // The name still being there is not enough: the content shows that the link was not followed and
  // its target emptied.
  EXPECT_EQ(read(folder / "kept"), "the link's target");
}

}  // namespace
}  // namespace tevani::desktop
