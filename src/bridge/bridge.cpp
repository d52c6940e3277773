/*
 * Carries calls from pages to command handlers and sends answers and events back. A call arrives
 * through the URI scheme or as a posted message, has its key checked, and goes through `serve` to
 * `run`, which asks the permission table and picks the handler. Scheme calls are answered in the
 * reply, posted ones by a script evaluated in the asking document. Listeners and parked answers
 * share `mutex_`, which is released before scripts are evaluated. Families must be added before
 * `install`, because `run` reads them without that lock.
 */
#include "bridge/bridge.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "bridge/arguments.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/names.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/page_scripts.hpp"
#include "core/config.hpp"

namespace tevani::bridge {
namespace {

platform::HttpReply to_reply(HttpAnswer answer) {
  return {answer.status, std::move(answer.content_type), std::move(answer.body),
          std::move(answer.headers)};
}

Response refusal(std::string message) {
  return Response{false, nlohmann::json(std::move(message))};
}

Response to_response(Outcome outcome) {
  if (!outcome) return refusal(std::move(outcome.error().message));
  return Response{true, std::move(*outcome)};
}

// A target's kind; a listener's target is whatever its page sent, and reads as "Any" unless it
// names one.
std::string target_kind(const nlohmann::json& target) {
  // `member` yields null for anything that is not an object, so a target of any JSON shape can be
  // read here.
  const auto& kind = member(target, "kind");
  return kind.is_string() ? kind.get<std::string>() : "Any";
}

std::string target_label(const nlohmann::json& target) {
  const auto& label = member(target, "label");
  return label.is_string() ? label.get<std::string>() : std::string();
}

// Decides whether a listener hears an event sent to `target`. For {"kind": "Window", "label":
// "main"} it does if its own page is in "main", or if it was registered with a target labelled
// "main" from some other window.
bool target_matches(const Bridge::Listener& listener, const nlohmann::json& target) {
  const std::string kind = target_kind(target);
  if (kind == "Any") return true;
  const std::string listener_kind = target_kind(listener.target);
  if (kind == "App") return listener_kind == "App" || listener_kind == "Any";
  // Every other kind names a window (each window here has one web view of the same label).
  const std::string label = target_label(target);
  return listener.window_label == label || target_label(listener.target) == label;
}

}  // namespace

Outcome ok(nlohmann::json value) { return Value(std::move(value)); }

// The handler keeps the pointer, not a copy, so `command` must outlive it; a string literal does.
CommandHandler unsupported(const char* command) {
  return [command](const Call&) -> Outcome {
    return base::fail(std::string(command) + " is unsupported on this platform");
  };
}

// The ranges are spelled out so that the result does not depend on the locale. An empty name is
// refused.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Bridge::Bridge(platform::App app, std::string invoke_key, PermissionTable table,
               base::Url production)
    : app_(std::move(app)),
      key_(std::move(invoke_key)),
      table_(std::move(table)),
      production_(std::move(production)) {}

void Bridge::add_family(const std::string& name, Family family) {
  // A second family under the same name replaces the first.
  families_[name] = std::move(family);
}

void Bridge::install() {
  // The bridge must already be owned by a shared_ptr, or this pointer is empty and the handlers
  // below ignore every call. Holding it weakly means the registered handlers do not keep the
  // bridge alive; a call that comes after its end does nothing.
  std::weak_ptr<Bridge> weak = weak_from_this();
  // Only the transport's own requests leave the page; any other is stopped
  // before the engine hands its body to the shell. The key check below
  // still applies to every call.
  platform::SchemeGate gate{names::scheme_gate_function, key_,
                            "[bridge] discarded a call to {name} without the invoke key"};
  app_.register_uri_scheme(
      names::scheme,
      [weak](const platform::SchemeRequest& request, const platform::SchemeResponder& respond) {
        if (auto bridge = weak.lock()) bridge->handle_scheme(request, respond);
      },
      std::move(gate));
  app_.register_message_handler(names::message_handler,
                                [weak](const platform::PostedMessage& message) {
                                  if (auto bridge = weak.lock()) bridge->handle_message(message);
                                });
  // Captures a copy of the key, so building the page scripts does not need the bridge.
  app_.set_init_scripts([key = key_](const platform::WindowConfig& window) {
    // The label is given twice because a window and its web view share it.
    return page_scripts({key, window.label, window.label});
  });
}

bool Bridge::has_key(const InvokeRequest& call) const {
  if (same_key(call.invoke_key, key_)) return true;
  // The page chose the command name, so it goes through `printable` before it reaches the
  // terminal.
  std::fprintf(stderr, "[bridge] discarded a call to %s with a wrong invoke key\n",
               base::printable(call.command).c_str());
  return false;
}

// The checks run from cheap to costly: window, method, path and headers, key, and the body last.
// Each failure but a wrong key is answered at once; a wrong key returns without calling `respond`.
void Bridge::handle_scheme(const platform::SchemeRequest& request,
                           const platform::SchemeResponder& respond) {
  if (request.window_label.empty()) {
    respond(to_reply(plain_answer(500, "failed to acquire webview reference")));
    return;
  }
  // A method that has an answer of its own ends here and is not treated as a call.
  if (auto answer = answer_to_method(request.method)) {
    respond(to_reply(std::move(*answer)));
    return;
  }
  auto call = read_scheme_head(request.path, request.headers);
  if (!call) {
    respond(to_reply(unreadable_answer(call.error())));
    return;
  }
  // Nothing of the body is read for a call that is not the run's own.
  if (!has_key(*call)) return;
  // A leaving document's call is refused whatever it carries: no need to read it.
  if (!request.document.leaving) {
    auto body = request.read_body(kMaxBodyBytes);
    if (body.outcome == platform::BodyRead::Outcome::too_large) {
      respond(to_reply(too_large_answer(kMaxBodyBytes)));
      return;
    }
    if (body.outcome == platform::BodyRead::Outcome::failed) {
      respond(to_reply(plain_answer(500, "could not read the request body")));
      return;
    }
    if (auto read = read_scheme_body(*call, std::move(body.bytes)); !read) {
      respond(to_reply(unreadable_answer(read.error())));
      return;
    }
  }
  // Capturing `respond` by reference works because `serve` delivers before it returns. It must be
  // copied if delivery is ever put off.
  serve(*call, {request.window_label, request.document},
        [&respond](const Response& response) { respond(to_reply(scheme_answer(response))); });
}

void Bridge::handle_message(const platform::PostedMessage& message) {
  auto call = read_posted_message(message.text, message.page_url);
  auto window = app_.window(message.window_label);
  // Without the window there is nowhere to evaluate an answer, so the command is not run either.
  if (!window) return;
  if (!call) {
    // A message that could not be read gives no callback to answer, so the reason goes to the
    // console of the document that sent it.
    window->eval_in(message.document.document, console_error_script(call.error().message));
    return;
  }
  if (!has_key(*call)) return;
  // The lambda below refers to this and to `call`, which both last until `serve` returns.
  const Source source{message.window_label, message.document};
  serve(*call, source, [this, &source, &call](const Response& response) {
    answer_message(source, *call, response);
  });
}

// Runs the call and delivers its response, turning an exception into a refusal so that none of
// those thrown by a handler reaches the platform's callback.
void Bridge::serve(const InvokeRequest& call, const Source& source, const Deliver& deliver) {
  try {
    // Delivery is inside the try as well: if building the answer throws, `deliver` is called a
    // second time with a refusal.
    deliver(run(call, source));
  } catch (const std::bad_alloc&) {
    // Must stand before the std::exception handler, which would catch bad_alloc too.
    deliver(refusal("the shell could not build the answer"));
  } catch (const std::exception& failure) {
    deliver(refusal(failure.what()));
  } catch (...) {
    deliver(refusal("the command failed"));
  }
}

// Every answer goes to the document that asked, or nowhere: the view may show
// another page, of another origin, by the time it is ready.
void Bridge::answer_message(const Source& source, const InvokeRequest& call,
                            const Response& response) {
  // Looked up again because the command may have closed the window in the meantime.
  auto window = app_.window(source.window_label);
  if (!window) return;
  const std::uint64_t document = source.document.document;
  // Null when the body is not JSON. A result of 5 or "x" goes straight to the callback, while
  // {"a": 1}, [1] and raw bytes are parked. The fetch command is exempt because its answer would
  // otherwise be parked again, without end.
  const auto* value = std::get_if<nlohmann::json>(&response.body);
  // Errors, plain values and the channel's own answers go straight to the callback.
  if (!response.ok || call.command == names::channel_fetch_command ||
      (value != nullptr && !value->is_object() && !value->is_array())) {
    window->eval_in(document, answer_script(response.ok ? call.callback : call.error,
                                            value_expression(response.body)));
    return;
  }
  // Objects, arrays and bytes wait in a channel that the page fetches.
  std::uint32_t channel = 0;
  {
    // The lock covers the parking alone, and the script is evaluated after it is released.
    std::lock_guard lock(mutex_);
    channel = channels_.park(source.window_label, document, response);
  }
  window->eval_in(document, fetch_channel_script(channel, call.callback));
}

// Second half of a parked answer: the page calls back with the channel id in a header and receives
// what `answer_message` stored.
Response Bridge::fetch_channel(const InvokeRequest& call, const Source& source) {
  std::string name = names::channel_header;
  // Header names are looked up in lower case. The parameter is unsigned char because tolower is
  // undefined for negative values.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto header = call.headers.find(name);
  if (header == call.headers.end()) return refusal("channel not found");
  // Text that is not a number reads as 0, and "12x" as 12; the result is then looked up like any
  // other id.
  const auto id = static_cast<std::uint32_t>(std::strtoul(header->second.c_str(), nullptr, 10));
  std::lock_guard lock(mutex_);
  // The window and document are part of the lookup, so an id parked for one document is not found
  // from another.
  auto parked = channels_.take(source.window_label, source.document.document, id);
  return parked ? std::move(*parked) : refusal("channel not found");
}

// Finds and runs the handler for a call. The order matters: leaving documents are refused first,
// then channel fetches are served, then the permission table is asked, and the command is looked
// up last. A command that is not allowed therefore gets the same refusal whether or not it exists.
Response Bridge::run(const InvokeRequest& call, const Source& source) {
  // Calls of a document that is being replaced are judged by nothing: the
  // view's address already names the page to come.
  if (source.document.leaving) return refusal("Command " + call.command + " not allowed by ACL");
  // Handled ahead of the permission table, since it can hand out just what was parked for the
  // asking document.
  if (call.command == names::channel_fetch_command) return fetch_channel(call, source);

  const std::string& window_label = source.window_label;
  // An origin that does not parse leaves this at its defaults, and the table still decides.
  CallOrigin origin;
  if (auto url = base::Url::parse(call.origin)) {
    // Must come before the move below, which empties `url`.
    origin.local = is_local_origin(*url, production_);
    origin.url = std::move(*url);
  }
  if (!table_.allows(call.command, window_label, origin))
    return refusal("Command " + call.command + " not allowed by ACL");
  const std::string prefix = "plugin:";
  // Searching from past the end of a short name gives npos, so no length check is needed.
  const auto bar = call.command.find('|', prefix.size());
  if (!call.command.starts_with(prefix) || bar == std::string::npos)
    return refusal("Command " + call.command + " not found");
  // For "plugin:event|listen" the prefix is 7 long and the bar is at 12, which gives the family
  // "event" and the command "listen".
  const std::string family_name = call.command.substr(prefix.size(), bar - prefix.size());
  const std::string command = call.command.substr(bar + 1);
  auto family = families_.find(family_name);
  const CommandHandler* handler = nullptr;
  if (family != families_.end())
    if (auto found = family->second.find(command); found != family->second.end())
      handler = &found->second;
  if (handler == nullptr) return refusal("Command " + command + " not found");
  // Stands in as null arguments when the payload is not JSON; the handler can still reach the raw
  // payload through the call.
  static const nlohmann::json no_args;
  const auto* json = std::get_if<nlohmann::json>(&call.payload.value);
  const Call context{app_,
                     *this,
                     window_label,
                     window_label,
                     source.document.document,
                     call.payload,
                     json != nullptr ? *json : no_args};
  return to_response((*handler)(context));
}

// Records the listener in the shell and then tells the page about it. The document number is kept
// with it so that events reach the page that registered it and not a later one in the same window.
std::uint32_t Bridge::listen(const std::string& window_label, std::uint64_t document,
                             const std::string& event, const nlohmann::json& target,
                             std::uint32_t handler) {
  std::uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock, so concurrent calls get different ids.
    id = next_listener_++;
    listeners_.push_back({id, event, target, window_label, document, handler});
  }
  if (auto window = app_.window(window_label))
    window->eval_in(document, add_listener_script(event, id, target, handler));
  return id;
}

void Bridge::unlisten(const std::string& window_label, std::uint64_t document,
                      const std::string& event, std::uint32_t id) {
  {
    std::lock_guard lock(mutex_);
    // Both must match: an id given with another event's name removes nothing from the list.
    std::erase_if(listeners_, [&](const Listener& listener) {
      return listener.id == id && listener.event == event;
    });
  }
  if (auto window = app_.window(window_label))
    window->eval_in(document, remove_listener_script(event, id));
}

// Sends an event to the matching listeners, or to all listeners of that event when `target` is
// null. The ids are collected under the lock and the scripts evaluated after it.
void Bridge::emit(const std::string& event, const nlohmann::json& payload,
                  const nlohmann::json* target) {
  // Grouped by page so that each document gets one script: listeners 1 and 2 in document 7 and
  // listener 3 in document 9 make two scripts, not three.
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::uint32_t>> by_document;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& listener : listeners_)
      if (listener.event == event && (target == nullptr || target_matches(listener, *target)))
        by_document[{listener.window_label, listener.document}].push_back(listener.id);
  }
  for (const auto& [page, ids] : by_document) {
    auto window = app_.window(page.first);
    // The window may have gone since the ids were collected; the other pages are still served.
    if (!window) continue;
    window->eval_in(page.second, dispatch_event_script(event, payload, ids));
  }
}

void Bridge::run_callback(const std::string& window_label, std::uint64_t document,
                          std::uint32_t handler, const nlohmann::json& data) {
  auto window = app_.window(window_label);
  if (!window) return;
  window->eval_in(document, callback_script(handler, data));
}

void Bridge::forget_listeners(const std::string& window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_,
                [&](const Listener& listener) { return listener.window_label == window_label; });
}

// Clears what the previous page of this window left behind. `forget_listeners` takes `mutex_`
// itself, so it has to run before the lock below is held.
void Bridge::document_committed(const std::string& window_label, std::uint64_t document) {
  forget_listeners(window_label);
  resources_.clear(window_label);
  std::lock_guard lock(mutex_);
  channels_.keep_only(window_label, document);
}

// Differs from a page change in that no document's channels are kept, as none will follow in this
// window.
void Bridge::window_destroyed(const std::string& window_label) {
  forget_listeners(window_label);
  resources_.clear(window_label);
  std::lock_guard lock(mutex_);
  channels_.forget(window_label);
}

// Translates platform window events into page events named with the shared prefix. Events of an
// app without a bridge in its state are dropped.
void window_event(const platform::Window& window, const platform::WindowEvent& event) {
  platform::App app = window.app();
  auto* bridge = app.try_state<Bridge>();
  if (bridge == nullptr) return;
  // A local passed by pointer, which works because `emit` is done with it before returning.
  const nlohmann::json target{{"kind", "Window"}, {"label", window.label()}};
  const std::string prefix = names::window_event_prefix;
  // Some events are told with the window as it is now: read only when a page listens.
  auto info_for_listeners = [&]() -> std::optional<platform::WindowInfo> {
    if (!bridge->has_listeners_in(window.label())) return std::nullopt;
    // If the window cannot be read, the event is not told at all.
    auto info = window.info();
    if (!info) return std::nullopt;
    return *info;
  };
  namespace events = platform::window_events;
  // Each event type needs a handler here, even an empty one; there is no catch-all, so a new type
  // does not compile until it is listed.
  std::visit(
      platform::Overloaded{
          [&](const events::CloseRequested&) {
            bridge->emit(prefix + "close-requested", nullptr, &target);
          },
          [&](const events::Destroyed&) {
            // Sent before the clean-up, which erases the listeners registered by this window's
            // page.
            bridge->emit(prefix + "destroyed", nullptr, &target);
            bridge->window_destroyed(window.label());
          },
          [&](const events::Resized&) {
            // The size comes from the window as it is now, not from the event, so a late event
            // reports the latest size.
            if (auto info = info_for_listeners())
              bridge->emit(prefix + "resize",
                           {{"width", info->inner_width}, {"height", info->inner_height}}, &target);
          },
          [&](const events::Moved&) {
            if (auto info = info_for_listeners())
              bridge->emit(prefix + "move", {{"x", info->outer_x}, {"y", info->outer_y}}, &target);
          },
          [&](const events::FocusChanged&) {
            // The name also follows the current state: one event type becomes "focus" or "blur".
            if (auto info = info_for_listeners())
              bridge->emit(prefix + (info->focused ? "focus" : "blur"), nullptr, &target);
          },
          [&](const events::PageCommitted& committed) {
            // The new page has a fresh bridge: its predecessor's listeners,
            // objects and channels are gone.
            bridge->document_committed(window.label(), committed.document);
          },
          [&](const events::Created&) {
            // Heard by every page: the new view's own page does not exist yet.
            bridge->emit(prefix + "webview-created", {{"label", window.label()}});
          },
          [&](const events::ScaleChanged& changed) {
            bridge->emit(prefix + "scale-change",
                         {{"scaleFactor", changed.scale_factor},
                          {"size", {{"width", changed.width}, {"height", changed.height}}}},
                         &target);
          },
          [&](const events::ThemeChanged&) {
            if (auto info = info_for_listeners())
              bridge->emit(prefix + "theme-changed", info->dark_theme ? "dark" : "light", &target);
          },
          [&](const events::DragEntered& drag) {
            bridge->emit(prefix + "drag-enter",
                         {{"paths", drag.paths}, {"position", {{"x", drag.x}, {"y", drag.y}}}},
                         &target);
          },
          [&](const events::DragDropped& drag) {
            bridge->emit(prefix + "drag-drop",
                         {{"paths", drag.paths}, {"position", {{"x", drag.x}, {"y", drag.y}}}},
                         &target);
          },
          [&](const events::DragMoved& drag) {
            // Carries the position alone; the paths were given on entering and come again with the
            // drop.
            bridge->emit(prefix + "drag-over", {{"position", {{"x", drag.x}, {"y", drag.y}}}},
                         &target);
          },
          [&](const events::DragLeft&) { bridge->emit(prefix + "drag-leave", nullptr, &target); },
          // Not told to pages.
          [](const events::StateChanged&) {},
          [](const events::LoadFailed&) {},
          [](const events::WebProcessEnded&) {},
          [](const events::NotificationClicked&) {},
          [](const events::PageLoaded&) {},
      },
      event);
}

// Counts listeners for any event, by the window whose page registered them. The lock is released
// before the caller reads the window.
bool Bridge::has_listeners_in(const std::string& window_label) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(
      listeners_, [&](const Listener& listener) { return listener.window_label == window_label; });
}

// Builds the bridge and connects it to the app. The app's state must already hold the AppConfig,
// from which the permission table and the production address are taken.
std::shared_ptr<Bridge> install_bridge(platform::App& app) {
  const auto& config = app.state<const core::AppConfig>();
  // Must be a shared_ptr, since `install` calls weak_from_this.
  auto bridge = std::make_shared<Bridge>(
      app, new_invoke_key(),
      PermissionTable::built_in(config.production_url, config.second_production_url,
                                config.dev_url),
      config.production_url);
  using MakeFamily = Family (*)();
  // These names are the part of a command between "plugin:" and '|', so changing one changes what
  // pages must call.
  for (auto [name, make] : std::initializer_list<std::pair<const char*, MakeFamily>>{
           {"app", app_family},
           {"event", event_family},
           {"path", path_family},
           {"window", window_family},
           {"webview", webview_family},
           {"resources", resources_family},
           {"opener", opener_family},
           {"autostart", autostart_family},
           {"window-state", window_state_family},
           {"image", image_family},
           {"menu", menu_family},
           {"tray", tray_family}})
    bridge->add_family(name, make());
  bridge->install();
  // Puts the bridge in the app's state, where `window_event` looks it up.
  app.manage(bridge);
  return bridge;
}

}  // namespace tevani::bridge
