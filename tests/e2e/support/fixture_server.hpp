// The loopback server playing the hosted application in end-to-end tests. It
// serves tests/fixtures/app, and pages report what they saw with a POST to
// /__report/<name>; tests wait for those reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "loop_thread.hpp"

namespace tevani::devserver {
class StaticServer;
}

typedef struct _SoupServerMessage SoupServerMessage;  // NOLINT(bugprone-reserved-identifier)

namespace tevani::e2e {

class FixtureServer {
 public:
  explicit FixtureServer(unsigned port);  // throws when it cannot listen
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  unsigned port() const { return port_; }
  // A URL of the application (served on 127.0.0.1) ...
  std::string url(const std::string& path = "/") const;
  // ... and one of a site outside it (served on 127.0.0.2, still loopback).
  std::string outside_url(const std::string& path = "/") const;
  static constexpr const char* outside_host = "127.0.0.2";
  // The payment provider's pages (the test build's payment domain).
  static constexpr const char* payment_host = "127.0.0.3";

  // Reports under this name so far, oldest first; each body parsed as JSON.
  std::vector<nlohmann::json> reports(const std::string& name);
  // Waits until at least `count` reports with this name have arrived.
  std::optional<nlohmann::json> wait_for_report(
      const std::string& name, std::size_t count = 1,
      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Number of GET requests for a path.
  std::size_t requests(const std::string& path);

  // Sends requests for "/" to this page instead (the shell always starts at "/").
  void set_start_page(const std::string& path);
  // Sends the next request for `path` elsewhere, once.
  void redirect_once(const std::string& path, const std::string& target);

  // Holds the next request for `path` unanswered, as a slow server would,
  // until release_held(); it is then answered as usual.
  void hold_once(const std::string& path);
  void release_held();
  // Number of requests held so far.
  std::size_t held();

  // Opens a gate that pages poll with GET /__gate/NAME (answered {"open": bool}),
  // so that a page acts at the moment the test chooses.
  void open_gate(const std::string& name);
  bool gate_open(const std::string& name);

  // Stops answering on every address, as a server gone from the network;
  // listen_again() serves on the same port once more.
  void stop_listening();
  void listen_again();

  void record(const std::string& name, const std::string& body);
  void count_request(const std::string& path);
  void hold(SoupServerMessage* message, const std::string& path);  // on the loop's thread

 private:
  bool listen_on_other_hosts(std::string& error);    // on the loop's thread
  std::unique_ptr<devserver::StaticServer> server_;  // lives on the loop's thread
  unsigned port_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<nlohmann::json>> reports_;
  std::map<std::string, std::size_t> requests_;
  std::string start_page_;
  std::map<std::string, std::string> redirects_;
  std::set<std::string> open_gates_;
  std::vector<std::pair<SoupServerMessage*, std::string>> held_;  // the loop's thread only
  std::size_t held_count_ = 0;
  LoopThread loop_;  // last: it stops first
};

}  // namespace tevani::e2e
