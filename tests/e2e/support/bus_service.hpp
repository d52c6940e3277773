// Stand-ins for desktop services on a test's session bus: they own a name,
// serve one object and record every method call they receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loop_thread.hpp"

typedef struct _GDBusConnection GDBusConnection;
#include <vector>

namespace tevani::e2e {

struct BusCall {
  std::string method;
  std::string arguments;  // the call's parameters printed as GVariant text
};

class BusService {
 public:
  // Owns `name` on the bus at `address` and serves `interface_xml` at `path`;
  // every call is answered with an empty reply and recorded.
  BusService(const std::string& address, const std::string& name, const std::string& path,
             const std::string& interface_xml);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  std::vector<BusCall> calls();
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void record(BusCall call);

  // The file manager's interface, as the shell calls it.
  static std::unique_ptr<BusService> file_manager(const std::string& address);

 private:
  GDBusConnection* bus_ = nullptr;  // lives on the loop's thread
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BusCall> calls_;
  LoopThread loop_;  // last: it stops first
};

}  // namespace tevani::e2e
