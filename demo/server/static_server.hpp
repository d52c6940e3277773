// A small loopback HTTP server for the demo application and the test
// fixtures: serves the files of one folder, and lets its owner add routes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// GLib's own type names, declared as its headers do.
typedef struct _SoupServer SoupServer;                // NOLINT(bugprone-reserved-identifier)
typedef struct _SoupServerMessage SoupServerMessage;  // NOLINT(bugprone-reserved-identifier)

namespace tevani::devserver {

class StaticServer {
 public:
  // Serves `root` on 127.0.0.1:port (0 picks a free port). The server runs on
  // the GLib main context that is the thread default where it is created.
  static std::unique_ptr<StaticServer> start(std::filesystem::path root, unsigned port,
                                             std::string* error);
  ~StaticServer();
  StaticServer(const StaticServer&) = delete;
  StaticServer& operator=(const StaticServer&) = delete;

  unsigned port() const { return port_; }
  SoupServer* soup() const { return server_; }
  const std::filesystem::path& root() const { return root_; }
  // Sees the path of every request it serves, on the server's context, and
  // may answer with a path to redirect the request to.
  using Observer = std::function<std::optional<std::string>(const std::string& path)>;
  void on_request(Observer observer) { observer_ = std::move(observer); }
  std::optional<std::string> notify(const std::string& path) const {
    return observer_ ? observer_(path) : std::nullopt;
  }

  // Maps a request path to a file under the root: "/" and folders serve their
  // index.html, "/capture" may be capture/index.html or capture.html. Paths
  // that climb out of the root are refused.
  static std::optional<std::filesystem::path> resolve(const std::filesystem::path& root,
                                                      const std::string& request_path);

 private:
  StaticServer() = default;
  std::filesystem::path root_;
  SoupServer* server_ = nullptr;
  unsigned port_ = 0;
  Observer observer_;
};

}  // namespace tevani::devserver
