// The page bridge: receives calls from both transports, checks the invoke key
// and the permission table, runs the command's family and answers once by the
// way the call came. Also keeps the pages' event listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/permissions.hpp"
#include "bridge/resources.hpp"
#include "bridge/wire.hpp"
#include "platform/app.hpp"

namespace tevani::bridge {

class Bridge;

// One call, as a command handler sees it.
struct Call {
  platform::App app;
  Bridge& bridge;
  std::string window_label;
  std::string webview_label;
  // The document that called (see platform::DocumentStamp): what the call
  // leaves in the page, such as listeners, goes to it alone.
  std::uint64_t document;
  const Payload& payload;
  const nlohmann::json& args;  // the payload when it is JSON, else null
};

// What a command answers: a value or why it failed.
using Outcome = base::Result<Value>;
using CommandHandler = std::function<Outcome(const Call& call)>;
using Family = std::map<std::string, CommandHandler, std::less<>>;

Outcome ok(nlohmann::json value = nullptr);
// A facility's result as a command's answer: its value (null for none), or its error.
template <class T>
Outcome outcome_of(const base::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return ok();
  } else {
    return ok(*result);
  }
}
// A command of another platform: answers that it is unsupported here.
CommandHandler unsupported(const char* command);

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  Bridge(platform::App app, std::string invoke_key, PermissionTable table, base::Url production);

  // Registers the "ipc" scheme, the message handler and the page scripts.
  void install();

  // A scheme request is checked by its method, path and headers first; its
  // body is read only for a call with the right key, and at most
  // kMaxBodyBytes of it (413 beyond).
  void handle_scheme(const platform::SchemeRequest& request,
                     const platform::SchemeResponder& respond);
  void handle_message(const platform::PostedMessage& message);

  static constexpr std::size_t kMaxBodyBytes = platform::kMaxMessageBytes;

  void add_family(const std::string& name, Family family);

  // Events: listeners of the pages, by id.
  struct Listener {
    std::uint32_t id;
    std::string event;
    nlohmann::json target;
    std::string window_label;  // the page that listens
    std::uint64_t document;    // and its document: a later one never hears
    std::uint32_t handler;
  };
  std::uint32_t listen(const std::string& window_label, std::uint64_t document,
                       const std::string& event, const nlohmann::json& target,
                       std::uint32_t handler);
  void unlisten(const std::string& window_label, std::uint64_t document, const std::string& event,
                std::uint32_t id);
  // Delivers to every listener of the event, or only those the target matches.
  void emit(const std::string& event, const nlohmann::json& payload,
            const nlohmann::json* target = nullptr);
  // Forgets the listeners of a window's page, which reloading loses.
  void forget_listeners(const std::string& window_label);
  // A new document is shown in the window: channels of the old ones are freed.
  void document_committed(const std::string& window_label, std::uint64_t document);
  // The window is gone with its pages.
  void window_destroyed(const std::string& window_label);
  bool has_listeners_in(const std::string& window_label);

  // What the pages have created, by web view.
  ResourceTable& resources() { return resources_; }
  // Calls a callback that a page registered, with this argument, in that
  // page's document only: a later document of the window never hears it.
  void run_callback(const std::string& window_label, std::uint64_t document, std::uint32_t handler,
                    const nlohmann::json& data);

 private:
  // Where a call comes from: the web view and its document at arrival.
  struct Source {
    std::string window_label;
    platform::DocumentStamp document;
  };
  using Deliver = std::function<void(const Response&)>;
  bool has_key(const InvokeRequest& call) const;
  // The bridge's one boundary for failures nobody expected (out of memory, a
  // JSON library error): runs the call and hands its answer to `deliver`,
  // or an error answer when something threw.
  void serve(const InvokeRequest& call, const Source& source, const Deliver& deliver);
  Response run(const InvokeRequest& call, const Source& source);
  Response fetch_channel(const InvokeRequest& call, const Source& source);
  void answer_message(const Source& source, const InvokeRequest& call, const Response& response);

  platform::App app_;
  std::string key_;
  PermissionTable table_;
  base::Url production_;
  std::map<std::string, Family, std::less<>> families_;

  std::mutex mutex_;  // listeners and channels
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;
  ChannelTable channels_;
  ResourceTable resources_;
};

// The rule for event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

// Families of commands, one file each.
Family app_family();
Family event_family();
Family path_family();
Family window_family();
Family webview_family();
Family autostart_family();
Family window_state_family();
Family resources_family();
Family opener_family();
Family image_family();
Family menu_family();
Family tray_family();

// Tells the pages' listeners of a window about its built-in events.
void window_event(const platform::Window& window, const platform::WindowEvent& event);

// Creates the bridge of this run (its invoke key drawn now) and installs it.
std::shared_ptr<Bridge> install_bridge(platform::App& app);

}  // namespace tevani::bridge
