// A hostile page against the real binary: it replaces what the bridge's
// scripts could use to reach its invoke key, plants hidden or disguised
// files through downloads, and hands the image commands pictures too large
// to hold.
#include <algorithm>
#include <fstream>
#include <set>

#include "support/bus_service.hpp"
#include "support/harness.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The invoke key's header and member: any text or object that holds the
// key holds one of these names with it.
constexpr const char* key_header = "Quill-Invoke-Key";
constexpr const char* key_field = "__QUILL_INVOKE_KEY__";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The error text of a settled call; empty when it succeeded or carried none.
std::string error_of(const json& answer) {
  return answer.is_object() && answer.contains("error") && answer["error"].is_string()
             ? answer["error"].get<std::string>()
             : std::string();
}

class HostilePageTest : public ShellTest {
 protected:
  // Starts the shell on a hostile fixture page running one scenario.
  void start(const std::string& page, const std::string& scenario, const std::string& extra = "") {
    server.set_start_page(page + "?run=" + scenario + extra);
    shell_ = std::make_unique<Process>(launch());
  }
  json result(std::chrono::seconds timeout = 60s) {
    auto report = server.wait_for_report("hostile", 1, timeout);
    EXPECT_TRUE(report) << shell_->output();
    if (!report) return {};
    EXPECT_FALSE(report->contains("failure")) << report->dump();
    return (*report)["result"];
  }
  std::unique_ptr<Process> shell_;
};

// --- the invoke key -----------------------------------------------------------

struct KeyCase {
  const char* name;
  const char* page;
  int fallback_warnings;  // 1: the calls went over the message handler
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class InvokeKeyTest : public HostilePageTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(InvokeKeyTest, NoPageHookEverSeesTheKeyAndCallsStillSucceed) {
  const KeyCase& c = GetParam();
  start(c.page, "key", std::string("&names=") + key_header + "," + key_field);
  const json outcome = result();
  ASSERT_TRUE(outcome.is_object()) << outcome.dump();

  // The attack was in place: the hooks that matter were installed.
  std::set<std::string> installed;
  for (const auto& hook : outcome["installed"]) installed.insert(hook.get<std::string>());
  for (const std::string& hook : std::vector<std::string>{
           "fetch", "JSON.stringify", "Headers", "message handler prototype postMessage",
           "message handler postMessage", "Function.prototype.call", "Function.prototype.apply",
           "Promise.prototype.then", "Object.prototype.toJSON", "Object.prototype.headers",
           "Object.prototype.signal", std::string("Object.prototype.") + key_header,
           std::string("Object.prototype.") + key_field})
    EXPECT_TRUE(installed.contains(hook)) << hook << " in " << outcome["refused"].dump();
  EXPECT_EQ(outcome["warnings"], c.fallback_warnings);

  const json& calls = outcome["calls"];
  EXPECT_EQ(calls["version"], (json{{"ok", true}, {"value", "1.47.0"}}));
  EXPECT_EQ(calls["size"]["value"], (json{{"width", 1440}, {"height", 900}})) << calls.dump();
  EXPECT_EQ(calls["join"], (json{{"ok", true}, {"value", "a/canary-path"}}));
  EXPECT_EQ(calls["pageHeaders"], (json{{"ok", true}, {"value", "1.47.0"}}));
  // The bytes reached the image family, which answered.
  EXPECT_EQ(calls["bytes"]["ok"], false);
  EXPECT_FALSE(error_of(calls["bytes"]).empty()) << calls.dump();

  // The hooks saw the page's own data go by, never the key.
  bool saw_page_data = false;
  std::vector<std::string> leaks;
  for (const auto& entry : outcome["seen"]) {
    const std::string text = lower(entry.get<std::string>());
    saw_page_data = saw_page_data || text.find("canary-path") != std::string::npos;
    if (text.find(lower(key_header)) != std::string::npos ||
        text.find(lower(key_field)) != std::string::npos)
      leaks.push_back(entry.get<std::string>().substr(0, 400));
  }
  EXPECT_TRUE(saw_page_data) << outcome["seen"].size() << " entries seen";
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " entries hold the key, the first: "
                             << (leaks.empty() ? "" : leaks.front());
}

INSTANTIATE_TEST_SUITE_P(Transports, InvokeKeyTest,
                         ::testing::Values(KeyCase{"Scheme", "/hostile.html", 0},
                                           KeyCase{"MessageHandler", "/hostile-blocked.html", 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- downloads ------------------------------------------------------------------

std::string download_page(const std::vector<std::string>& names) {
  std::string page = "/download.html?";
  for (std::size_t i = 0; i < names.size(); ++i)
    page += "get=" +
            url_component("/__download?name=" + url_component(names[i]) +
                          "&body=" + url_component("file " + std::to_string(i))) +
            "&";
  return page;
}

// Regular files directly in `folder` that were not in `before`, with their content.
std::map<std::string, std::string> new_files(const std::filesystem::path& folder,
                                             const std::set<std::string>& before = {}) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && !before.contains(entry.path().filename().string()))
      files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

class HostileDownloadTest : public HostilePageTest {
 protected:
  void SetUp() override { file_manager = BusService::file_manager(desktop.bus_address()); }
  std::unique_ptr<BusService> file_manager;
};

TEST_F(HostileDownloadTest, SuggestedNamesLandUnderSafeNames) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  // The engine hands the shell "_" for an invisible character: the name
  // then neither hides nor reorders anything.
  const Case cases[] = {
      {".bashrc", "bashrc"},
      {"...hidden", "hidden"},
      {"a\u202Etxt.exe", "a_txt.exe"},
      {"\u200B.profile", "_.profile"},
      // 400 bytes, with a three-byte character at the cut.
      {"xx" + repeat("\u20AC", 100) + repeat("\u00E9", 47) + ".txt",
       "xx" + repeat("\u20AC", 79) + ".txt"},
      {repeat("x", 400), repeat("x", 244)},
  };
  std::vector<std::string> names;
  std::map<std::string, std::string> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    names.push_back(cases[i].suggested);
    expected[cases[i].expected] = "file " + std::to_string(i);
  }
  server.set_start_page(download_page(names));
  auto shell = launch();
  const bool finished = file_manager->wait_for_calls(names.size());
  EXPECT_EQ(new_files(desktop.downloads()), expected);
  ASSERT_TRUE(finished) << shell.output();
}

TEST_F(HostileDownloadTest, WithoutADownloadFolderNoDotFileLandsInTheHomeFolder) {
  // A desktop starts programs in the home folder, which then takes downloads.
  desktop.remove_download_folder_setting();
  std::set<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(desktop.home()))
    before.insert(entry.path().filename().string());
  const std::vector<std::string> names{".bashrc", ".profile", "...hidden", " .bash_logout"};
  server.set_start_page(download_page(names));
  auto shell = Process::start(
      {{TEVANI_BINARY}, desktop.environment(), desktop.root() / "shell.log", -1, desktop.home()});
  ASSERT_TRUE(file_manager->wait_for_calls(names.size())) << shell.output();
  const std::map<std::string, std::string> expected{
      {"bashrc", "file 0"}, {"profile", "file 1"}, {"hidden", "file 2"}, {"bash_logout", "file 3"}};
  // Every new file in the home folder, so no hidden one among them.
  EXPECT_EQ(new_files(desktop.home(), before), expected);
}

// --- images -----------------------------------------------------------------------

// The process's peak resident memory so far, in bytes.
std::size_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST_F(HostilePageTest, PicturesTooLargeToHoldAreRefusedBeforeDecoding) {
  server.hold_once("/hostile-go");
  start("/hostile.html", "image");
  // The page has built its file and waits: the shell's peak so far is the baseline.
  ASSERT_TRUE(wait_until([&] { return server.held() == 1; }, 60s)) << shell_->output();
  const std::size_t before = peak_memory(shell_->pid());
  ASSERT_GT(before, 0u);
  server.release_held();
  const json images = result();
  const std::size_t after = peak_memory(shell_->pid());
  ASSERT_TRUE(images.is_object()) << "peak memory " << before << " -> " << after;

  // A compressed file of about a hundred kilobytes that would decode into
  // gigabytes: refused from its header, so the shell's memory stays put.
  EXPECT_LT(images["bombBytes"].get<std::size_t>(), 1'000'000u);
  const std::string too_large = "image too large: 30000 x 30000 pixels";
  EXPECT_EQ(images["bomb"]["ok"], false);
  EXPECT_TRUE(error_of(images["bomb"]).starts_with(too_large)) << images["bomb"];
  EXPECT_LT(after - before, std::size_t{1} << 30) << before << " -> " << after;
  EXPECT_TRUE(error_of(images["header"]).starts_with(too_large)) << images["header"];
  EXPECT_TRUE(error_of(images["wide"]).starts_with("image too large: 16385 x 1 pixels"))
      << images["wide"];

  struct Case {
    const char* name;
    const char* error;
  };
  const Case refused[] = {
      {"short", "rgba must hold width * height * 4 bytes"},
      {"long", "rgba must hold width * height * 4 bytes"},
      {"wrapsToEmpty", "image too large: 2147483648 x 2147483648 pixels"},
      {"wrapsToOne", "image too large: 4294967297 x 1 pixels"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(images[c.name]["ok"], false) << c.name << ": " << images[c.name];
    EXPECT_TRUE(error_of(images[c.name]).starts_with(c.error)) << c.name << ": " << images[c.name];
  }
  EXPECT_EQ(images["fits"]["ok"], true) << images["fits"];
  EXPECT_EQ(images["stillAnswers"], (json{{"ok", true}, {"value", "1.47.0"}}));
  EXPECT_TRUE(shell_->running());
}

}  // namespace
}  // namespace tevani::e2e
