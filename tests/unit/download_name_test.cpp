/*
 * Checks how download_destination makes a free path in a folder from a suggested name and a URL.
 * It asks a callback whether a candidate is taken, and here the callbacks answer from a set of
 * names or a call count, so no files are needed on disk. Cleaning, shortening and numbering are
 * seen together in the final name. split_file_name is tested apart; it cuts at the first full
 * stop, the same place where the counter goes in "archive (1).tar.gz".
 */
#include "base/download_name.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tevani::base {
namespace {

// The names in `taken` must be written as they look after cleaning: for ".bashrc" the row lists
// "bashrc", because that is the candidate asked about.
struct Case {
  const char* name;
  std::string suggested;
  const char* url;
  std::set<std::string> taken;  // names already in the folder
  std::string expected;
};

// Repeats whole strings, not single chars, so a multi-byte UTF-8 character can be used. The result
// is times * text.size() bytes long, and empty for zero times.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Without this, a failure would dump the row's contents, including names of several hundred bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DownloadDestinationTest : public ::testing::TestWithParam<Case> {};

// With "notes.txt" and "notes (1).txt" taken, the callback says true twice and then false for
// "notes (2).txt", which is returned. The counter starts at 1 and the first free number wins, so a
// taken "notes (2).txt" does not matter while "notes (1).txt" is free.
TEST_P(DownloadDestinationTest, PicksAFreeNameInTheFolder) {
  const Case& c = GetParam();
  const std::filesystem::path folder = "/home/ann/Downloads";
  auto destination = download_destination(folder, c.suggested, c.url, [&](const auto& path) {
    // Checked for the candidates too, not just for the result, so that no question is asked about
    // a path outside the folder.
    EXPECT_EQ(path.parent_path(), folder);
    return c.taken.contains(path.filename().string());
  });
  EXPECT_EQ(destination.parent_path(), folder);
  EXPECT_EQ(destination.filename().string(), c.expected);
  // The limit counts bytes, not characters. In LongWithExtension, "xx", 79 three-byte characters
  // and ".txt" make 2 + 237 + 4 = 243 bytes; an 80th character would make 246, so the name stays
  // one byte under 244 instead of ending in half a character.
  EXPECT_LE(destination.filename().string().size(), max_download_name_bytes);
}

// A plain web address, so the rows using it depend on the suggested name alone. The data URL rows
// bring their own, because there a name that repeats the URL's payload is replaced by "Unknown".
const char* file_url = "https://thequill.app/files/1";

// Controls, slashes and bytes that are not UTF-8 become "_", while invisible characters vanish;
// dots and spaces are then trimmed from the ends, and an empty rest becomes "download". When a
// name must be cut, the counter takes its bytes from the stem: 236 + 4 for " (1)" + 4 for ".txt"
// is 244. A long name is numbered before its last extension, unlike a short one. Trimming also
// follows the cut: 243 letters and a space fill 244 bytes, and the space goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadDestinationTest,
    ::testing::Values(
        Case{"Free", "notes.txt", file_url, {}, "notes.txt"},
        Case{"SecondCopy", "notes.txt", file_url, {"notes.txt"}, "notes (1).txt"},
        Case{"ThirdCopy", "notes.txt", file_url, {"notes.txt", "notes (1).txt"}, "notes (2).txt"},
        Case{"GapIsNotReused",
             "notes.txt",
             file_url,
             {"notes.txt", "notes (2).txt"},
             "notes (1).txt"},
        Case{"ExtensionFromFirstStop",
             "archive.tar.gz",
             file_url,
             {"archive.tar.gz"},
             "archive (1).tar.gz"},
        Case{"NoExtension", "README", file_url, {"README"}, "README (1)"},
        // Nothing lands hidden: a download folder may be the home folder.
        Case{"DotFile", ".bashrc", file_url, {}, "bashrc"},
        Case{"DotFileTaken", ".bashrc", file_url, {"bashrc"}, "bashrc (1)"},
        Case{"LeadingDots", "...hidden", file_url, {}, "hidden"},
        Case{"TrailingDotsAndSpaces", "  notes.txt. . ", file_url, {}, "notes.txt"},
        Case{"OtherSpacesAtTheEnds", "\u00A0\u3000.profile\u2003", file_url, {}, "profile"},
        Case{"OnlyDotsAndSpaces", " . ", file_url, {}, "download"},
        // Invisible characters cannot reorder or hide what the user reads.
        Case{"RightToLeftOverride", "a\u202Etxt.exe", file_url, {}, "atxt.exe"},
        Case{"DirectionMarks",
             "\u2066a\u200E\u200F\u061C\u202A\u202Bb\u202C\u2069.pdf",
             file_url,
             {},
             "ab.pdf"},
        Case{"ZeroWidthAndSoftHyphen",
             "in\u200Bvoi\u00ADce\u200D\u2060.pdf\uFEFF",
             file_url,
             {},
             "invoice.pdf"},
        Case{"InvisibleBeforeADot", "\u200B.profile", file_url, {}, "profile"},
        Case{"OnlyInvisible", "\u202E\u200B\uFEFF\u00AD\u2067", file_url, {}, "download"},
        Case{"TagsAndVariationSelectors", "a\U000E0041\uFE0Fb.txt", file_url, {}, "ab.txt"},
        Case{
            "C1ControlsAndLineSeparators", "a\u0085b\u2028c\u009B.txt", file_url, {}, "a_b_c_.txt"},
        Case{"NotUtf8", "a\xFF\xC3.txt", file_url, {}, "a__.txt"},
        // Cut to 244 bytes (255 less the engine's ".wkdownload" while it
        // writes) on a character boundary, keeping the last extension; these
        // 400-byte names have a three-byte character at the cut.
        Case{"LongWithExtension",
             "xx" + repeat("\u20AC", 100) + repeat("\u00E9", 47) + ".txt",
             file_url,
             {},
             "xx" + repeat("\u20AC", 79) + ".txt"},
        Case{"LongWithoutExtension",
             "xx" + repeat("\u20AC", 100) + repeat("\u00E9", 49),
             file_url,
             {},
             "xx" + repeat("\u20AC", 80)},
        Case{"LongAscii", repeat("x", 396) + ".txt", file_url, {}, repeat("x", 240) + ".txt"},
        Case{"LongKeepsTheLastExtension",
             "a." + repeat("b", 300) + ".txt",
             file_url,
             {},
             "a." + repeat("b", 238) + ".txt"},
        Case{"LongEndingIsNoExtension",
             "x." + repeat("y", 398),
             file_url,
             {},
             "x." + repeat("y", 242)},
        Case{"CutThatEndsInASpace", repeat("x", 243) + " y", file_url, {}, repeat("x", 243)},
        // The counter fits too, before the last extension when need be.
        Case{"LongCopy",
             repeat("x", 396) + ".txt",
             file_url,
             {repeat("x", 240) + ".txt"},
             repeat("x", 236) + " (1).txt"},
        Case{"LongCopyOfLongFirstExtension",
             "a." + repeat("b", 300) + ".txt",
             file_url,
             {"a." + repeat("b", 238) + ".txt"},
             "a." + repeat("b", 234) + " (1).txt"},
        Case{"LongCopyTwoByteCharacters",
             repeat("\u00E9", 198) + ".txt",
             file_url,
             {repeat("\u00E9", 120) + ".txt"},
             repeat("\u00E9", 118) + " (1).txt"},
        Case{"DataUrlPayloadName",
             "png;base64,iVBORw0KGgo.png",
             "data:image/png;base64,iVBORw0KGgo",
             {},
             "Unknown.png"},
        Case{"DataUrlOrdinaryName",
             "picture.png",
             "data:image/png;base64,iVBORw0KGgo",
             {},
             "picture.png"},
        Case{"DataUrlWithoutComma", "png;base64", "data:image/png;base64", {}, "png;base64"},
        Case{"NotADataUrl",
             "png;base64,x.png",
             "https://thequill.app/data:image/png;base64,x",
             {},
             "png;base64,x.png"},
        // The server's suggestion never leaves the folder.
        Case{"ParentPath", "../../.bashrc", file_url, {}, "_.._.bashrc"},
        Case{"AbsolutePath", "/etc/passwd", file_url, {}, "_etc_passwd"},
        Case{"Subfolder", "a/b", file_url, {}, "a_b"},
        Case{"DotDot", "..", file_url, {}, "download"}, Case{"Dot", ".", file_url, {}, "download"},
        Case{"Empty", "", file_url, {}, "download"},
        Case{"ControlCharacters", "a\nb\tc\x7f.txt", file_url, {}, "a_b_c_.txt"},
        Case{"Unicode", "Übersicht.pdf", file_url, {"Übersicht.pdf"}, "Übersicht (1).pdf"}));

// A two-digit counter needs one byte more than the table's rows, so the stem has to be shortened
// again as the number grows.
TEST(DownloadDestination, VeryLongNamesStayValidFileNames) {
  const std::string suggested = std::string(400, 'x') + ".txt";
  int calls = 0;
  auto destination = download_destination("/d", suggested, file_url, [&](const auto&) {
    // The first question is about the name without a counter, so the twelfth, the first answered
    // with false, is about " (11)".
    return ++calls < 12;  // eleven taken: the counter reaches two digits
  });
  EXPECT_LE(destination.filename().string().size(), max_download_name_bytes);
  EXPECT_TRUE(destination.filename().string().ends_with(" (11).txt"));
}

// The full stop stays with the second part, so joining both parts gives the name back. A name
// without one has an empty second part, and "trailing." has just ".".
TEST(SplitFileName, AtTheFirstFullStop) {
  EXPECT_EQ(split_file_name("report.final.pdf"),
            (std::pair<std::string, std::string>{"report", ".final.pdf"}));
  EXPECT_EQ(split_file_name("README"), (std::pair<std::string, std::string>{"README", ""}));
  EXPECT_EQ(split_file_name("trailing."), (std::pair<std::string, std::string>{"trailing", "."}));
}

}  // namespace
}  // namespace tevani::base
