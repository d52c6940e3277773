// A stand-in for the desktop's global-shortcuts portal on a test's session
// bus: it hands out sessions, binds what an application asks for and, on the
// test's word, reports shortcuts pressed, released or given another trigger.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_service.hpp"

namespace tevani::e2e {

// One shortcut of a bind request, as the application described it.
struct ShortcutRequest {
  std::string id;
  std::string description;
  std::string preferred_trigger;  // empty when the application named none
};

// A BindShortcuts call the portal received.
struct BindRequest {
  std::string session;  // the session handle it names
  std::vector<ShortcutRequest> shortcuts;
  std::string parent_window;
  std::string sender;  // the caller's unique name
};

class ShortcutsPortal {
 public:
  // What the portal says a shortcut's trigger is, shown to the user; called
  // on the portal's thread for each shortcut of a bind.
  using TriggerNamer = std::function<std::string(const ShortcutRequest& shortcut)>;

  // Owns the portal's name on the bus at `address`; throws when it cannot.
  explicit ShortcutsPortal(const std::string& address);
  ~ShortcutsPortal();
  ShortcutsPortal(const ShortcutsPortal&) = delete;
  ShortcutsPortal& operator=(const ShortcutsPortal&) = delete;

  // Every call, in order, as its service recorded it.
  std::vector<BusCall> calls();
  // The BindShortcuts calls answered so far, in order.
  std::vector<BindRequest> binds();
  // Waits until the `count`th bind has been answered and returns it.
  std::optional<BindRequest> wait_for_bind(
      std::size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The handle of the session handed out last; empty before any.
  std::string session();

  // Names the triggers that later binds report; by default a shortcut's
  // trigger is the one the application preferred.
  void name_triggers(TriggerNamer namer);
  // The response code later binds end with: 0 bound, 1 cancelled by the
  // user, 2 failed otherwise.
  void answer_binds(unsigned response);

  // The user pressed, or released, the bound shortcut `id`. These and
  // change_trigger throw when no session was opened yet.
  void activate(const std::string& id, const std::string& activation_token = "");
  void deactivate(const std::string& id);
  // The user gave the bound shortcut `id` the trigger `description`.
  void change_trigger(const std::string& id, const std::string& description);

 private:
  struct Bound {
    std::string id;
    std::string description;
    std::string trigger;
  };
  std::string reply(const BusCall& call);
  void respond(BusService& service, const BusCall& call);
  // The Activated or Deactivated signal for `id`, to the session's owner.
  void press(const std::string& signal, const std::string& id, const std::string& token);
  std::string shortcuts_text();  // the bound shortcuts as the portal reports them

  std::mutex mutex_;
  std::condition_variable bound_;
  std::vector<BindRequest> binds_;
  std::vector<Bound> shortcuts_;
  std::string session_;
  std::string owner_;  // the unique name that opened the session
  TriggerNamer namer_;
  unsigned response_ = 0;
  unsigned tokens_ = 0;  // for calls that name no token
  // The request a call was answered with, until its response goes out; on
  // the service's thread only.
  std::string pending_request_;
  std::unique_ptr<BusService> service_;  // last: its calls reach the members above
};

}  // namespace tevani::e2e
