// Stand-ins for desktop services on a test's session bus: they own a name,
// serve one object and record every method call they receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loop_thread.hpp"

#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace tevani::e2e {

// A connection to the test's own bus at `address`, made as any client makes
// one; null, with `error` set, when the bus cannot be reached.
GDBusConnection* connect_to_bus(const std::string& address, GError** error);

struct BusCall {
  std::string method;
  std::string arguments;  // the call's parameters printed as GVariant text
};

class BusService {
 public:
  // The reply to a call, as GVariant text ("(uint32 1,)"); empty for an empty reply.
  using Replier = std::function<std::string(const BusCall& call)>;

  // Owns `name` on the bus at `address` and serves `interface_xml` at `path`;
  // every call is recorded and answered by `replier`, or with an empty reply.
  BusService(const std::string& address, const std::string& name, const std::string& path,
             const std::string& interface_xml, Replier replier = {});
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  std::vector<BusCall> calls();
  bool wait_for_calls(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void record(BusCall call);
  std::string reply_to(const BusCall& call) const { return replier_ ? replier_(call) : ""; }
  // Emits a signal of the served interface from the served object; the
  // parameters are GVariant text.
  void emit(const std::string& signal, const std::string& parameters);

  // The file manager's interface, as the shell calls it.
  static std::unique_ptr<BusService> file_manager(const std::string& address);
  // The desktop's settings portal, answering the colour-scheme preference
  // (0 none, 1 dark, 2 light) that `scheme` gives at the time of each read;
  // a change is announced with emit_color_scheme.
  static std::unique_ptr<BusService> settings_portal(const std::string& address,
                                                     std::function<unsigned()> scheme);
  void emit_color_scheme(unsigned scheme);

 private:
  std::string path_;
  std::string interface_;
  Replier replier_;
  GDBusConnection* bus_ = nullptr;  // lives on the loop's thread
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BusCall> calls_;
  LoopThread loop_;  // last: it stops first
};

}  // namespace tevani::e2e
