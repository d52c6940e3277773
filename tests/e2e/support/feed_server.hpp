// The update feed on loopback for end-to-end tests: HTTPS with a certificate
// authority made at test time, serving a manifest and packages that a test
// sets up, and counting what is asked of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "loop_thread.hpp"

typedef struct _SoupServer SoupServer;

namespace tevani::e2e {

class FeedServer {
 public:
  // Makes the authority and the server's certificate in `folder` and listens
  // on 127.0.0.1:port. Throws when it cannot.
  FeedServer(const std::filesystem::path& folder, unsigned port);
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // The authority's certificate, for SSL_CERT_FILE.
  const std::filesystem::path& authority() const { return authority_; }
  std::string url(const std::string& path) const;
  // Stops listening, as a feed that cannot be reached.
  void stop();

  // What a path answers: a status and a body.
  void serve(const std::string& path, unsigned status, std::string body);
  // A 200 answer streamed piece by piece: `chunk` sent `times` times, one
  // write after another. Without `announced` the body is chunked and ends
  // after the last piece; with it, that Content-Length is sent whatever the
  // truth, and the connection is cut after the last piece.
  void stream(const std::string& path, std::string chunk, std::size_t times,
              std::optional<std::uint64_t> announced = std::nullopt);
  std::size_t requests(const std::string& path);

  struct Answer {
    unsigned status = 404;
    std::string body;
    std::size_t times = 0;  // streamed when not 0
    std::optional<std::uint64_t> announced;
  };
  Answer answer(const std::string& path);

 private:
  unsigned port_;
  SoupServer* server_ = nullptr;  // lives on the loop's thread
  std::filesystem::path authority_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::size_t> requests_;
  LoopThread loop_;  // last: it stops first
};

// Signs a file with the tests' update key; the signature file's text.
std::string sign_package(const std::filesystem::path& package, const std::string& trusted_comment);
std::string base64(const std::string& bytes);

}  // namespace tevani::e2e
