// Runs a table of awkward inputs through our parser and through Node's URL and
// compares the results. Node is spawned once for the whole table; the cases go
// in as JSON on its standard input, never on its command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/url.hpp"
#include "url_node_diff_cases.hpp"

extern char** environ;

namespace tevani::base {
namespace {

using url_diff::Case;

// Both tables, in one run of node.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> joined = url_diff::parser_cases();
    const auto& hosts = url_diff::host_cases();
    joined.insert(joined.end(), hosts.begin(), hosts.end());
    return joined;
  }();
  return all;
}

// Reads every case from standard input and prints one result per case.
constexpr const char* kNodeScript = R"js(
const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const out = cases.map(({input, base}) => {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return {href: url.href, origin: url.origin};
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify(out));
)js";

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + '/' + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A temporary file that is removed on destruction.
class TempFile {
 public:
  TempFile() {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tevani-url-diff-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
    ok_ = fd >= 0;
  }
  ~TempFile() {
    if (ok_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// Runs node with `input` as standard input; returns its standard output, or
// nothing when it could not be run or did not exit cleanly.
std::optional<std::string> run_node(const std::string& input) {
  TempFile in, out;
  if (!in.ok() || !out.ok()) return std::nullopt;
  std::ofstream(in.path(), std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  std::string node = "node", flag = "-e", script = kNodeScript;
  char* argv[] = {node.data(), flag.data(), script.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;

  std::ifstream result(out.path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(result), {});
}

nlohmann::json ours(const Case& c) {
  std::optional<Url> base;
  if (c.base) {
    base = Url::parse(c.base);
    if (!base) return nullptr;
  }
  const auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (!url) return nullptr;
  return {{"href", url->href()}, {"origin", url->origin()}};
}

TEST(UrlNodeDiff, MatchesNodeOnTrickyInputs) {
  if (!on_path("node")) GTEST_SKIP() << "node is not on PATH";

  auto request = nlohmann::json::array();
  for (const auto& c : cases()) {
    request.push_back(
        {{"input", std::string(c.input)}, {"base", c.base ? nlohmann::json(c.base) : nullptr}});
  }
  const auto output = run_node(request.dump());
  ASSERT_TRUE(output) << "node did not run";
  const auto expected = nlohmann::json::parse(*output, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(expected.is_array() && expected.size() == cases().size()) << *output;

  for (std::size_t i = 0; i < cases().size(); ++i) {
    const auto& c = cases()[i];
    EXPECT_EQ(ours(c), expected[i]) << "input: " << nlohmann::json(std::string(c.input))
                                    << "\nbase:  " << (c.base ? c.base : "(none)");
  }
}

}  // namespace
}  // namespace tevani::base
