// What pages may do in the real binary's window: where links, frames and new
// windows lead, and where downloads land.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "support/bus_service.hpp"
#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

class WebContentTest : public ShellTest {};

struct LinkCase {
  const char* name;
  std::string href;  // where the link points; "@" stands for the outside host's origin
  bool leaves;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public WebContentTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, OutsideLinksGoToTheDesktopAndApplicationLinksStay) {
  desktop.install_url_handler();
  std::string href = GetParam().href;
  if (href.starts_with("@")) href = server.outside_url(href.substr(1));
  auto shell = start_on("/click.html?href=" + url_component(href));
  click_main_window();
  if (GetParam().leaves) {
    ASSERT_TRUE(wait_for_opened(href)) << shell.output();
    EXPECT_EQ(desktop.opened_urls(), std::vector<std::string>{href});
    // The page did not change: no second load, and nothing fetched from the outside site.
    EXPECT_EQ(server.reports("load").size(), 1u);
    EXPECT_EQ(server.requests("/outside/page.html"), 0u);
  } else {
    auto second = server.wait_for_report("load", 2);
    ASSERT_TRUE(second) << shell.output();
    EXPECT_EQ((*second)["path"], "/second.html");
    EXPECT_TRUE(desktop.opened_urls().empty());
  }
  EXPECT_EQ(x11.viewable_windows_of_class("app.thequill.desktop").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(
        LinkCase{"OutsideSite", "@/outside/page.html?q=1#part", true},
        LinkCase{"Mail", "mailto:someone@example.org?subject=Hi", true},
        LinkCase{"Telephone", "tel:+15551234567", true},
        LinkCase{"ApplicationPage", "/second.html", false},
        LinkCase{"ApplicationPageOnTheSecondHost",
                 "http://localhost:" + std::to_string(TEVANI_TEST_PORT) + "/second.html", false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(WebContentTest, CrossSiteFrameIsNotLoadedAndGoesToTheDesktop) {
  desktop.install_url_handler();
  auto shell = start_on("/frame.html");
  ASSERT_TRUE(server.wait_for_report("framed")) << shell.output();  // frames of the app load
  const std::string outside = server.outside_url("/outside/embedded.html");
  ASSERT_TRUE(wait_for_opened(outside)) << shell.output();
  EXPECT_EQ(server.requests("/outside/embedded.html"), 0u);
}

struct OpenCase {
  const char* name;
  bool application;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class WindowOpenTest : public WebContentTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(WindowOpenTest, NoNewWindowIsEverOpened) {
  desktop.install_url_handler();
  const std::string target = GetParam().application ? server.url("/second.html")
                                                    : server.outside_url("/outside/page.html");
  auto shell = start_on("/click.html?open=" + url_component(target));
  click_main_window();
  auto opened = server.wait_for_report("opened");
  ASSERT_TRUE(opened) << shell.output();
  EXPECT_EQ((*opened)["result"], "null");
  if (GetParam().application) {
    // The main window itself shows the URL.
    auto second = server.wait_for_report("load", 2);
    ASSERT_TRUE(second) << shell.output();
    EXPECT_EQ((*second)["href"], target);
    EXPECT_TRUE(desktop.opened_urls().empty());
  } else {
    ASSERT_TRUE(wait_for_opened(target)) << shell.output();
    EXPECT_EQ(server.reports("load").size(), 1u);
  }
  EXPECT_EQ(x11.viewable_windows_of_class("app.thequill.desktop").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowOpenTest,
                         ::testing::Values(OpenCase{"ApplicationUrl", true},
                                           OpenCase{"OutsideUrl", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WebContentTest, WithoutAHandlerTheFailureIsReported) {
  const std::string href = server.outside_url("/outside/page.html");
  auto shell = start_on("/click.html?href=" + url_component(href));
  click_main_window();
  const std::string expected = "[links] could not open " + href + ": ";
  EXPECT_TRUE(wait_until([&] { return shell.output().find(expected) != std::string::npos; }))
      << shell.output();
  EXPECT_EQ(server.reports("load").size(), 1u);
  EXPECT_TRUE(shell.running());
}

// --- downloads ---------------------------------------------------------------

std::string download(const std::string& name, const std::string& body, int delay_ms = 0) {
  std::string url = "/__download?name=" + url_component(name) + "&body=" + url_component(body);
  if (delay_ms > 0) url += "&delay=" + std::to_string(delay_ms);
  return url;
}

std::string download_page(const std::vector<std::string>& urls) {
  std::string page = "/download.html?";
  for (const auto& url : urls) page += "get=" + url_component(url) + "&";
  return page;
}

// Every regular file below `folder`, by name relative to it, with its content.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = read_file(entry.path());
  return files;
}

std::string listing(const std::filesystem::path& folder) {
  std::string text;
  for (const auto& [name, content] : files_in(folder)) text += "[" + name + "] ";
  return text;
}

class DownloadTest : public WebContentTest {
 protected:
  void SetUp() override { file_manager = BusService::file_manager(desktop.bus_address()); }
  std::unique_ptr<BusService> file_manager;
};

TEST_F(DownloadTest, CollidingNamesGetNumberedCopies) {
  std::ofstream(desktop.downloads() / "archive.tar.gz") << "already here";
  auto shell = start_on(
      download_page({download("notes.txt", "first"), download("notes.txt", "second", 1500),
                     download("archive.tar.gz", "archive"), download("README", "readme")}));
  ASSERT_TRUE(file_manager->wait_for_calls(4)) << shell.output() << listing(desktop.downloads());
  const std::map<std::string, std::string> expected{
      {"notes.txt", "first"},
      {"notes (1).txt", "second"},
      {"archive.tar.gz", "already here"},
      {"archive (1).tar.gz", "archive"},
      {"README", "readme"},
  };
  EXPECT_EQ(files_in(desktop.downloads()), expected);
  // Each finished download was shown in the file manager.
  std::set<std::string> shown;
  for (const auto& call : file_manager->calls()) {
    EXPECT_EQ(call.method, "ShowItems");
    shown.insert(call.arguments);
  }
  for (const char* name : {"notes.txt", "notes%20(1).txt", "archive%20(1).tar.gz", "README"})
    EXPECT_TRUE(shown.contains("(['file://" + (desktop.downloads() / name).string() + "'], '')"))
        << name;
}

TEST_F(DownloadTest, SimultaneousDownloadsOfOneNameGetTwoFiles) {
  auto shell = start_on(download_page({"/__download?name=same.bin&fill=a&size=300000&delay=800",
                                       "/__download?name=same.bin&fill=b&size=300000&delay=800"}));
  ASSERT_TRUE(file_manager->wait_for_calls(2)) << shell.output();
  auto files = files_in(desktop.downloads());
  ASSERT_EQ(files.size(), 2u);
  std::set<std::string> contents;
  for (const auto& [name, content] : files) contents.insert(content);
  EXPECT_EQ(contents, (std::set<std::string>{std::string(300000, 'a'), std::string(300000, 'b')}));
  EXPECT_TRUE(files.contains("same.bin"));
  EXPECT_TRUE(files.contains("same (1).bin"));
}

TEST_F(DownloadTest, HostileSuggestedNamesStayInTheDownloadFolder) {
  const std::vector<std::string> hostile{
      "../../.bashrc",  "/etc/passwd", "a/b", "..", std::string("bell\x07name\x1b.txt"),
      "line\nbreak.txt"};
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < hostile.size(); ++i)
    urls.push_back(download(hostile[i], "hostile " + std::to_string(i)));
  const auto home_before = files_in(desktop.home());
  auto shell = start_on(download_page(urls));
  ASSERT_TRUE(file_manager->wait_for_calls(hostile.size())) << shell.output();
  auto files = files_in(desktop.downloads());
  std::set<std::string> contents;
  for (const auto& [name, content] : files) {
    EXPECT_EQ(name.find('/'), std::string::npos) << name;  // directly in the folder
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; }))
        << name;
    contents.insert(content);
  }
  for (std::size_t i = 0; i < hostile.size(); ++i)
    EXPECT_TRUE(contents.contains("hostile " + std::to_string(i)));
  // Nothing was written elsewhere in the home folder.
  for (const auto& [name, content] : files_in(desktop.home())) {
    if (!name.starts_with("Downloads/") && !home_before.contains(name)) {
      EXPECT_EQ(content.find("hostile"), std::string::npos) << name;
    }
  }
}

TEST_F(DownloadTest, ASymbolicLinkInTheFolderIsNeverWrittenThrough) {
  const auto victim = desktop.root() / "victim.txt";
  std::filesystem::create_symlink(victim, desktop.downloads() / "notes.txt");  // dangling
  auto shell = start_on(download_page({download("notes.txt", "payload")}));
  ASSERT_TRUE(file_manager->wait_for_calls(1)) << shell.output();
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_EQ(read_file(desktop.downloads() / "notes (1).txt"), "payload");
}

TEST_F(DownloadTest, AFailedDownloadRevealsNothing) {
  auto shell = start_on(download_page({"/__truncated", download("after.txt", "after", 1500)}));
  ASSERT_TRUE(file_manager->wait_for_calls(1)) << shell.output();
  auto calls = file_manager->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].arguments.find("after.txt"), std::string::npos) << calls[0].arguments;
}

TEST_F(DownloadTest, WithoutADownloadFolderFilesLandInTheWorkingDirectory) {
  desktop.remove_download_folder_setting();
  const auto cwd = desktop.root() / "cwd";
  std::filesystem::create_directories(cwd);
  server.set_start_page(download_page({download("notes.txt", "here")}));
  auto shell = Process::start(
      {{TEVANI_BINARY}, desktop.environment(), desktop.root() / "shell.log", -1, cwd});
  ASSERT_TRUE(file_manager->wait_for_calls(1)) << shell.output();
  EXPECT_EQ(read_file(cwd / "notes.txt"), "here");
}

}  // namespace
}  // namespace tevani::e2e
