// The fixture of the update tests: the shell against an HTTPS update feed on
// loopback, trusted through a certificate authority made for the test, with
// packages signed by the tests' key.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/feed_server.hpp"
#include "support/harness.hpp"
#include "support/private_mounts.hpp"
#include "support/tray_menu.hpp"

namespace tevani::e2e {

inline constexpr const char* manifest_path = "/desktop/releases/latest.json";
inline constexpr const char* package_path = "/packages/tevani-1.48.0";

class UpdateTest : public ShellTest {
 public:
  UpdateTest() : feed(desktop.root() / "feed", TEVANI_TEST_FEED_PORT) {}

  // A package signed with the tests' key, served by the feed.
  std::string publish_package(const std::string& bytes = "new program bytes") {
    const auto file = desktop.root() / "package";
    std::ofstream(file, std::ios::binary) << bytes;
    feed.serve(package_path, 200, bytes);
    return base64(sign_package(file, "tevani 1.48.0"));
  }

  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& key = "linux-x86_64") {
    return R"({"version":")" + version + R"(","pub_date":"2026-12-01T10:00:00Z","platforms":{")" +
           key + R"(":{"url":")" + feed.url(package_path) + R"(","signature":")" + signature +
           R"("}}})";
  }

  // With `system_bundle`, the shell runs with that file in place of the
  // system's bundle of authorities (a private mount namespace of its own).
  // `program` is the shell of this build, or one built beside it.
  Process start(bool trusted = true, const Environment& extra = {},
                std::vector<std::string> arguments = {"--hidden"},
                const std::filesystem::path& system_bundle = {},
                const std::string& program = TEVANI_BINARY) {
    // An update left pending is installed when the shell ends: into a file of
    // the test, never over the binary under test. The binary's folder plays
    // the mounted image, as an AppImage's runtime starts the program.
    const auto scratch = desktop.root() / "scratch" / "Tevani.AppImage";
    std::filesystem::create_directories(scratch.parent_path());
    if (!std::filesystem::exists(scratch)) std::ofstream(scratch) << "#!/bin/sh\n";
    // An empty value removes the variable: only the test decides the trust.
    Environment env{{"APPIMAGE", scratch.string()},
                    {"APPDIR", std::filesystem::path(TEVANI_BINARY).parent_path().string()},
                    {"SSL_CERT_FILE", ""},
                    {"SSL_CERT_DIR", ""}};
    for (const auto& [name, value] : extra) env[name] = value;
    if (trusted) env["SSL_CERT_FILE"] = feed.authority().string();
    arguments.insert(arguments.begin(), program);
    if (!system_bundle.empty())
      arguments = with_private_mounts({{system_bundle, "/etc/ssl/certs/ca-certificates.crt"}},
                                      std::move(arguments));
    const std::string started = arguments.front();
    arguments.erase(arguments.begin());
    auto shell = launch(std::move(arguments), env, started);
    EXPECT_TRUE(server.wait_for_report("load")) << shell.output();
    return shell;
  }

  std::string update_label(Process& shell) { return update_label(shell.pid()); }
  std::string update_label(pid_t pid) {
    auto menu = TrayMenu::find(desktop.bus_address(), pid, "quill");
    if (!menu) return "no menu";
    auto entries = menu->entries();
    return entries.size() == 7
               ? entries[4].label + (entries[4].enabled ? " (enabled)" : " (disabled)")
               : "no update item";
  }

  std::string update_log() {
    std::ifstream file(desktop.data_home() / "app.thequill.desktop/logs/updater.log");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  FeedServer feed;
};

}  // namespace tevani::e2e
