#include "platform/download_name.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tevani::platform {
namespace {

struct Case {
  const char* name;
  const char* suggested;
  const char* url;
  std::set<std::string> taken;  // names already in the folder
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DownloadDestinationTest : public ::testing::TestWithParam<Case> {};

TEST_P(DownloadDestinationTest, PicksAFreeNameInTheFolder) {
  const Case& c = GetParam();
  const std::filesystem::path folder = "/home/ann/Downloads";
  auto destination = download_destination(folder, c.suggested, c.url, [&](const auto& path) {
    EXPECT_EQ(path.parent_path(), folder);
    return c.taken.contains(path.filename().string());
  });
  EXPECT_EQ(destination.parent_path(), folder);
  EXPECT_EQ(destination.filename().string(), c.expected);
}

const char* file_url = "https://thequill.app/files/1";

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadDestinationTest,
    ::testing::Values(
        Case{"Free", "notes.txt", file_url, {}, "notes.txt"},
        Case{"SecondCopy", "notes.txt", file_url, {"notes.txt"}, "notes (1).txt"},
        Case{"ThirdCopy", "notes.txt", file_url, {"notes.txt", "notes (1).txt"}, "notes (2).txt"},
        Case{"GapIsNotReused", "notes.txt", file_url, {"notes.txt", "notes (2).txt"}, "notes (1).txt"},
        Case{"ExtensionFromFirstStop", "archive.tar.gz", file_url, {"archive.tar.gz"}, "archive (1).tar.gz"},
        Case{"NoExtension", "README", file_url, {"README"}, "README (1)"},
        Case{"DotFile", ".bashrc", file_url, {".bashrc"}, " (1).bashrc"},
        Case{"DataUrlPayloadName", "png;base64,iVBORw0KGgo.png", "data:image/png;base64,iVBORw0KGgo", {}, "Unknown.png"},
        Case{"DataUrlOrdinaryName", "picture.png", "data:image/png;base64,iVBORw0KGgo", {}, "picture.png"},
        Case{"DataUrlWithoutComma", "png;base64", "data:image/png;base64", {}, "png;base64"},
        Case{"NotADataUrl", "png;base64,x.png", "https://thequill.app/data:image/png;base64,x", {}, "png;base64,x.png"},
        // The server's suggestion never leaves the folder.
        Case{"ParentPath", "../../.bashrc", file_url, {}, ".._.._.bashrc"},
        Case{"AbsolutePath", "/etc/passwd", file_url, {}, "_etc_passwd"},
        Case{"Subfolder", "a/b", file_url, {}, "a_b"},
        Case{"DotDot", "..", file_url, {}, "download"},
        Case{"Dot", ".", file_url, {}, "download"},
        Case{"Empty", "", file_url, {}, "download"},
        Case{"ControlCharacters", "a\nb\tc\x7f.txt", file_url, {}, "a_b_c_.txt"},
        Case{"Unicode", "Übersicht.pdf", file_url, {"Übersicht.pdf"}, "Übersicht (1).pdf"}));

TEST(DownloadDestination, VeryLongNamesStayValidFileNames) {
  const std::string suggested = std::string(400, 'x') + ".txt";
  int calls = 0;
  auto destination = download_destination("/d", suggested, file_url, [&](const auto&) {
    return ++calls < 12;  // eleven taken: the counter reaches two digits
  });
  EXPECT_LE(destination.filename().string().size(), 255u);
  EXPECT_TRUE(destination.filename().string().ends_with(" (11).txt"));
}

TEST(SplitFileName, AtTheFirstFullStop) {
  EXPECT_EQ(split_file_name("report.final.pdf"), (std::pair<std::string, std::string>{"report", ".final.pdf"}));
  EXPECT_EQ(split_file_name("README"), (std::pair<std::string, std::string>{"README", ""}));
  EXPECT_EQ(split_file_name("trailing."), (std::pair<std::string, std::string>{"trailing", "."}));
}

}  // namespace
}  // namespace tevani::platform
