// Stand-ins for desktop services on a test's session bus: they own a name,
// serve one object and record every method call they receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loop_thread.hpp"

// GLib's own names, declared ahead of its headers.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GVariant GVariant;
// NOLINTEND(bugprone-reserved-identifier)

namespace tevani::e2e {

// A connection to the test's own bus at `address`, made as any client makes
// one; null, with `error` set, when the bus cannot be reached.
GDBusConnection* connect_to_bus(const std::string& address, GError** error);

// The value as GVariant text with its types, as the services here take
// values; a floating value is consumed.
std::string variant_text(GVariant* value);

struct BusCall {
  std::string method;
  std::string arguments;  // the call's parameters printed as GVariant text
  std::string sender{};   // the caller's unique name
};

// Where a signal goes; by default it comes from the served object, with the
// served interface, to every listener.
struct SignalRoute {
  std::string destination{};  // a unique name; everyone when empty
  std::string path{};         // the served object's when empty
  std::string interface{};    // the served interface when empty
};

class BusService {
 public:
  // The reply to a call, as GVariant text ("(uint32 1,)"); empty for an empty reply.
  using Replier = std::function<std::string(const BusCall& call)>;
  // Runs on the service's thread once a call has been answered: the signals
  // and property changes that follow a reply, as a desktop service's later
  // answers do.
  using Follower = std::function<void(BusService& service, const BusCall& call)>;
  // Property name -> value as GVariant text ("uint32 1").
  using Properties = std::map<std::string, std::string>;

  // Owns `name` on the bus at `address` and serves `interface_xml` at `path`
  // with `properties`; every call is recorded and answered by `replier`, or
  // with an empty reply, then handed to `follower`.
  BusService(const std::string& address, const std::string& name, const std::string& path,
             const std::string& interface_xml, Replier replier = {}, Properties properties = {},
             Follower follower = {});
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  std::vector<BusCall> calls();
  bool wait_for_calls(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void record(BusCall call);
  std::string reply_to(const BusCall& call) const { return replier_ ? replier_(call) : ""; }
  void follow(const BusCall& call) {
    if (follower_) follower_(*this, call);
  }
  // Emits a signal of the served interface from the served object to every
  // listener, or as `route` says; the parameters are GVariant text.
  void emit(const std::string& signal, const std::string& parameters,
            const SignalRoute& route = {});
  // A property's value as GVariant text; empty when the service has none of that name.
  std::string property(const std::string& name);
  // Changes a property and announces the change as a properties service does.
  void set_property(const std::string& name, const std::string& value);

  // The file manager's interface, as the shell calls it.
  static std::unique_ptr<BusService> file_manager(const std::string& address);
  // The desktop's settings portal, answering the colour-scheme preference
  // (0 none, 1 dark, 2 light) that `scheme` gives at the time of each read;
  // a change is announced with emit_color_scheme.
  static std::unique_ptr<BusService> settings_portal(const std::string& address,
                                                     std::function<unsigned()> scheme);
  void emit_color_scheme(unsigned scheme);
  // A notification area's watcher, which status icons register with; it
  // keeps the registered items in its property, as the real one does.
  static std::unique_ptr<BusService> notification_area(const std::string& address);

 private:
  std::string path_;
  std::string interface_;
  Replier replier_;
  Follower follower_;
  GDBusConnection* bus_ = nullptr;  // lives on the loop's thread
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BusCall> calls_;
  Properties properties_;
  LoopThread loop_;  // last: it stops first
};

}  // namespace tevani::e2e
