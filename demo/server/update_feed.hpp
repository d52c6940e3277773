// The demo's update feed: an HTTPS server on loopback whose release manifest
// names the version that was built, so that the demo's shell checks for an
// update as it would in production and learns there is none.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct _SoupServer SoupServer;  // NOLINT(bugprone-reserved-identifier)

namespace tevani::devserver {

class UpdateFeed {
 public:
  // Listens on 127.0.0.1:port with the certificate and key (PEM files);
  // null with the reason in `error` when it cannot.
  static std::unique_ptr<UpdateFeed> start(unsigned port, const std::filesystem::path& certificate,
                                           const std::filesystem::path& key, std::string version,
                                           std::string* error);
  ~UpdateFeed();
  UpdateFeed(const UpdateFeed&) = delete;
  UpdateFeed& operator=(const UpdateFeed&) = delete;

  const std::string& manifest() const { return manifest_; }
  const std::string& version() const { return version_; }

 private:
  UpdateFeed() = default;
  SoupServer* server_ = nullptr;
  std::string version_;
  std::string manifest_;
};

}  // namespace tevani::devserver
