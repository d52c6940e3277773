// Global shortcuts through the desktop's portal: one session, one bind of
// every shortcut asked for during start-up, then the desktop's Activated,
// Deactivated and ShortcutsChanged signals. Everything runs on the main
// thread, asynchronously: the desktop may ask the user before it answers.
#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/global_shortcuts.hpp"
#include "platform/gtk/glib_error.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {
namespace {

// Drives the portal as a chain of asynchronous steps, each started by the answer to the one
// before. begin subscribes to the signals and probes the interface, create_session opens the
// session, and bind sends the shortcuts collected in asked_ by then; on_bound passes the result to
// the binding handler. Presses and releases that carry session_ are matched to an id by name and
// go to the event handler. Refusals and failed calls end in fail, which tells the shortcuts
// waiting. Callbacks hold the service weakly, so it may be destroyed while an answer is pending.
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int call_timeout_ms = 30000;

// A request's answer arrives as a signal on an object whose path the caller
// can predict from its own bus name and a token of its choice.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// Tries a string, then an object path, and gives an empty string when the key is missing or holds
// another type. The text is borrowed from the dictionary and copied into the result, so the caller
// may release the dictionary afterwards.
std::string string_member(GVariant* dictionary, const char* key) {
  const gchar* value = nullptr;
  if (g_variant_lookup(dictionary, key, "&s", &value) ||
      g_variant_lookup(dictionary, key, "&o", &value))
    return value;
  return {};
}

// Whether an error says that the desktop has no such portal, rather than
// that it has one in trouble. Frees nothing.
bool absent(const GError* error) {
  // An error code has a meaning only within its domain, so the domain is compared first.
  if (error == nullptr || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_PROPERTY:
    // Some D-Bus implementations answer Get with this when the object lacks the interface, so for
    // the version probe it also means absent.
    case G_DBUS_ERROR_INVALID_ARGS:
      return true;
    default:
      return false;
  }
}

class PortalShortcuts;

// What a callback holds of the service: it may be gone by the time the bus answers.
using Weak = std::weak_ptr<PortalShortcuts>;

// Must be owned by a shared_ptr before begin runs: the callbacks take weak_from_this(), which
// would otherwise be empty and make them ignore each answer. asked_ grows only until bound_ turns
// true, and bound_ never turns back.
class PortalShortcuts final : public GlobalShortcuts,
                              public std::enable_shared_from_this<PortalShortcuts> {
 public:
  PortalShortcuts(Handler handler, BindingHandler bindings)
      : handler_(std::move(handler)), bindings_(std::move(bindings)) {}

  ~PortalShortcuts() override {
    // Without a bus nothing was subscribed. Otherwise ending the subscriptions also frees their
    // Subscriber objects.
    if (bus_ == nullptr) return;
    for (guint subscription : subscriptions_)
      g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
  }

  ShortcutMechanism mechanism() const override { return ShortcutMechanism::portal; }

  base::Result<unsigned> register_shortcut(const ShortcutRequest& request) override {
    // bind sets this even when it had nothing to send, so a late registration is refused instead
    // of waiting for a bind that never comes.
    if (bound_) return base::fail("the desktop binds the shortcuts of a session only once");
    for (const auto& [id, asked] : asked_)
      if (asked.id == request.id) return base::fail("HotKey already registered: " + request.text);
    // Ids start at 1 and are not reused. The request's own id must be unique too, because the
    // desktop's signals name a shortcut by it.
    const unsigned id = next_id_++;
    // Stored before the check for a failure, since report_failure walks asked_. If start-up has
    // already failed, the binding handler hears of this id before the method returns it.
    asked_.emplace(id, request);
    // The bind waits for the session; every shortcut asked for until then goes in it.
    if (!failure_.empty()) report_failure(failure_);
    return id;
  }

  // Call once, after construction. Without a bus, asked_ is still empty here, so the message waits
  // in failure_ for the registrations that follow.
  void begin() {
    GError* error = nullptr;
    bus_ = detail::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus_ == nullptr) {
      fail("no session bus: " + glib_error(error).message);
      return;
    }
    // Subscribing before the session exists does no harm: ours() turns signals away until session_
    // is set.
    subscribe("Activated", &PortalShortcuts::on_activated);
    subscribe("Deactivated", &PortalShortcuts::on_deactivated);
    subscribe("ShortcutsChanged", &PortalShortcuts::on_shortcuts_changed);
    // Asking for the interface's version tells whether the desktop has it at all.
    g_dbus_connection_call(
        bus_.get(), portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
          std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
          GError* failure = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
          auto self = weak->lock();
          // The version number itself is not used; that it could be read is answer enough.
          if (reply != nullptr) g_variant_unref(reply);
          if (self == nullptr) {
            if (failure != nullptr) g_error_free(failure);
            return;
          }
          if (reply == nullptr) {
            // Must come before glib_error, which frees the error that absent looks at.
            const bool missing = absent(failure);
            const std::string why = glib_error(failure).message;
            self->fail(missing
                           ? "the desktop has neither X11 key grabs nor a global-shortcuts portal"
                           : "the global-shortcuts portal failed: " + why);
            return;
          }
          self->create_session();
        },
        new Weak(weak_from_this()));
  }

 private:
  using SignalMethod = void (PortalShortcuts::*)(GVariant*);
  using Answer = void (PortalShortcuts::*)(guint32 response, GVariant* results);

  // A signal subscription's data: the service and what to call.
  struct Subscriber {
    Weak self;
    SignalMethod method;
  };

  // A request waiting for its Response.
  struct Waiter {
    Weak self;
    Answer answer;
    // Known only once the subscription exists, so it is filled in afterwards; the callback needs
    // it to end its own subscription.
    guint subscription = 0;
  };

  void subscribe(const char* signal, SignalMethod method) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, shortcuts_interface, signal, portal_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) noexcept {
          // The lock keeps the service alive for the length of the call, even if the handler drops
          // the last outside reference.
          auto* subscriber = static_cast<Subscriber*>(data);
          if (auto self = subscriber->self.lock()) ((*self).*(subscriber->method))(parameters);
        },
        new Subscriber{weak_from_this(), method},
        [](gpointer data) noexcept { delete static_cast<Subscriber*>(data); }));
  }

  // Calls a method that answers through a Request object; `answer` gets its Response.
  void call_with_request(const char* method, GVariant* arguments, const std::string& token,
                         Answer answer) {
    // Owned by the subscription, whose destroy function deletes it.
    auto* waiter = new Waiter{weak_from_this(), answer};
    // Subscribed before the call, so that no answer can come first.
    waiter->subscription = g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, "org.freedesktop.portal.Request", "Response",
        request_path(bus_.get(), token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) noexcept {
          auto* waiting = static_cast<Waiter*>(data);
          // A request is answered once, so the subscription ends with the first signal, even if
          // the service is gone or the answer has the wrong type.
          auto self = waiting->self.lock();
          const Answer done = waiting->answer;
          // Frees the waiter: nothing of it is used after this.
          g_dbus_connection_signal_unsubscribe(bus, waiting->subscription);
          if (self == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
          guint32 response = 2;
          GVariant* results = nullptr;
          // The "@" format hands over a reference that is dropped right after the call, so an
          // answer method that wants to keep the results must take its own.
          g_variant_get(parameters, "(u@a{sv})", &response, &results);
          ((*self).*done)(response, results);
          g_variant_unref(results);
        },
        waiter, [](gpointer data) noexcept { delete static_cast<Waiter*>(data); });
    g_dbus_connection_call(
        bus_.get(), portal_name, portal_path, shortcuts_interface, method, arguments,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
          std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // A reply only says that the request was accepted. Its outcome comes through the
          // Response signal, so there is nothing to do yet.
          if (reply != nullptr) {
            g_variant_unref(reply);
            return;
          }
          auto self = weak->lock();
          const std::string message = glib_error(error).message;
          if (self != nullptr) self->fail("the global-shortcuts portal failed: " + message);
        },
        new Weak(weak_from_this()));
  }

  // Gives "tevani1", then "tevani2": each request gets its own path, and so its answer reaches the
  // right waiter.
  std::string next_token() { return "tevani" + std::to_string(++tokens_); }

  void create_session() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Must be the same token that call_with_request gets, because the portal builds the request's
    // path from it.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    call_with_request("CreateSession", g_variant_new("(a{sv})", &options), token,
                      &PortalShortcuts::on_session);
  }

  void on_session(guint32 response, GVariant* results) {
    // Kept as a member because bind sends it back and ours() compares the signals with it.
    session_ = string_member(results, "session_handle");
    if (response != 0 || session_.empty()) {
      fail("the desktop refused a global-shortcuts session");
      return;
    }
    bind();
  }

  void bind() {
    bound_ = true;
    // With no shortcut asked for there is nothing to bind and nobody to tell.
    if (asked_.empty()) return;
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, request] : asked_) {
      // A new builder for each shortcut, since adding it to the list below uses it up.
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "description",
                            g_variant_new_string(request.description.c_str()));
      // Only a wish: the desktop may settle on another trigger, which report_triggers then passes
      // on.
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(request.trigger.c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", request.id.c_str(), &properties);
    }
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    call_with_request(
        "BindShortcuts",
        g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
        &PortalShortcuts::on_bound);
  }

  void on_bound(guint32 response, GVariant* results) {
    if (response != 0) {
      // Response 1 means that the user turned the request down; other nonzero values mean that it
      // ended some other way.
      fail(response == 1 ? "the shortcut was declined on the desktop"
                         : "the desktop could not bind the shortcut");
      return;
    }
    // Null also when the entry has another type; report_triggers treats null like an empty list.
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    // A desktop that answers without the list bound what it was asked, with no trigger to tell.
    report_triggers(shortcuts);
    if (shortcuts != nullptr) g_variant_unref(shortcuts);
  }

  // Tells the trigger of each shortcut asked for; one the list leaves out has none.
  void report_triggers(GVariant* shortcuts) {
    // Collected by name first and then matched against asked_, so each shortcut gets one call and
    // names nobody asked for are ignored. If the list holds only "capture", that one gets its
    // description and the others an empty string.
    std::map<std::string, std::string, std::less<>> triggers;
    if (shortcuts != nullptr) {
      GVariantIter iter;
      g_variant_iter_init(&iter, shortcuts);
      const gchar* name = nullptr;
      GVariant* properties = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &name, &properties)) {
        triggers[name] = string_member(properties, "trigger_description");
        // The name is borrowed from the list, but the properties are a new reference in each
        // round.
        g_variant_unref(properties);
      }
    }
    for (const auto& [id, request] : asked_) {
      auto found = triggers.find(request.id);
      bindings_({id, found != triggers.end() ? found->second : std::string()});
    }
  }

  bool ours(GVariant* parameters) const {
    const gchar* session = nullptr;
    // Relies on the first member being an object path, which is why the callers check the type of
    // the parameters before they call this.
    g_variant_get_child(parameters, 0, "&o", &session);
    return !session_.empty() && session_ == session;
  }

  std::optional<unsigned> id_of(const gchar* name) const {
    for (const auto& [id, request] : asked_)
      if (request.id == name) return id;
    return std::nullopt;
  }

  void on_activated(GVariant* parameters) { deliver(parameters, true); }
  void on_deactivated(GVariant* parameters) { deliver(parameters, false); }

  // Presses and releases share this path and differ only in the flag. A signal naming a shortcut
  // that was not asked for is dropped.
  void deliver(GVariant* parameters, bool pressed) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")) || !ours(parameters))
      return;
    const gchar* name = nullptr;
    GVariant* options = nullptr;
    // The two nulls skip the session, already compared, and the timestamp.
    g_variant_get(parameters, "(&o&st@a{sv})", nullptr, &name, nullptr, &options);
    auto id = id_of(name);
    // Copied out while options is still held; empty when the desktop sent no token.
    std::string token = string_member(options, "activation_token");
    g_variant_unref(options);
    if (id) handler_({*id, pressed, std::move(token)});
  }

  void on_shortcuts_changed(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")) || !ours(parameters))
      return;
    GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
    // Takes the same way as the first answer, so a shortcut missing from the new list is reported
    // with an empty trigger even if it had one before.
    report_triggers(shortcuts);
    g_variant_unref(shortcuts);
  }

  // Nothing will be bound: each shortcut asked for, and each asked for later, hears why.
  void fail(std::string message) {
    // Kept as well as reported, so that a shortcut registered later gets the same message.
    failure_ = std::move(message);
    report_failure(failure_);
  }

  void report_failure(const std::string& message) {
    // insert succeeds only the first time for an id. If shortcut 1 has heard of the failure and
    // shortcut 2 is then registered, the loop meets both but tells only 2.
    for (const auto& [id, request] : asked_)
      if (reported_.insert(id).second) bindings_({id, base::fail(message)});
  }

  Handler handler_;
  BindingHandler bindings_;
  detail::GObjectPtr<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  // Ordered by id, so the shortcuts are sent and reported in the order they were registered.
  std::map<unsigned, ShortcutRequest> asked_;
  std::set<unsigned> reported_;  // failures already told
  std::string session_;
  std::string failure_;
  bool bound_ = false;
  unsigned next_id_ = 1;
  unsigned tokens_ = 0;
};

}  // namespace

namespace detail {

std::shared_ptr<GlobalShortcuts> start_portal_shortcuts(GlobalShortcuts::Handler handler,
                                                        GlobalShortcuts::BindingHandler bindings) {
  auto portal = std::make_shared<PortalShortcuts>(std::move(handler), std::move(bindings));
  // Cannot move into the constructor, where no shared_ptr owns the object yet and weak_from_this()
  // would be empty.
  portal->begin();
  return portal;
}

}  // namespace detail
}  // namespace tevani::platform
