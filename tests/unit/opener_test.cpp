#include "platform/opener.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevani::platform {
namespace {

// Every hand-off to the desktop passes through open_url, the bridge's opener
// among them: what is not a web, mail or telephone URL is refused there
// before any handler is looked up.
TEST(OpenUrlTest, RefusesAnythingButWebMailAndTelephoneUrls) {
  // A desktop without a single application: were a URL let through by
  // mistake, it would fail for want of a handler, not start one.
  const auto empty = std::filesystem::temp_directory_path() / "tevani-opener-test";
  std::filesystem::create_directories(empty);
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    const char* value = getenv(name);
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    setenv(name, empty.c_str(), 1);
  }

  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "the desktop is not asked to open file URLs"},
      {"FILE:///usr/bin/", "the desktop is not asked to open file URLs"},
      {"smb://host/share", "the desktop is not asked to open smb URLs"},
      {"vscode://file/x", "the desktop is not asked to open vscode URLs"},
      {"javascript:alert(1)", "the desktop is not asked to open javascript URLs"},
      {"data:text/html,x", "the desktop is not asked to open data URLs"},
      {"about:blank", "the desktop is not asked to open about URLs"},
      {"/etc/passwd", "not a URL"},
      {"http://exa mple.com/", "not a URL"},
  };
  for (const auto& c : cases) {
    auto opened = open_url(c.url);
    EXPECT_FALSE(opened) << c.url;
    if (opened) continue;
    EXPECT_EQ(opened.error().message, c.error) << c.url;
  }
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
}

}  // namespace
}  // namespace tevani::platform
