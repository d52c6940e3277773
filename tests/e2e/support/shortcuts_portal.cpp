/*
 * Plays the GlobalShortcuts portal over a BusService. Each method call passes through two steps:
 * reply() returns a request handle at once, and respond() later sends the outcome as a Response
 * signal on that handle. Opening a session records its handle and owner, binding records the
 * shortcuts, and the signals a test triggers are built from that state and sent to the owner
 * alone. The mutex guards what the test's thread and the service's callbacks share, and signals
 * are emitted with it released.
 */
#include "shortcuts_portal.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tevani::e2e {
namespace {

// Both the object the portal is served at and the prefix of every handle it gives out.
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

constexpr const char* interface_xml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The arguments of each method, to read a recorded call back.
const char* signature_of(const std::string& method) {
  // These tuples repeat the "in" arguments declared in interface_xml; a change to one needs the
  // same change in the other, or recorded calls no longer parse.
  if (method == "CreateSession") return "(a{sv})";
  if (method == "BindShortcuts") return "(oa(sa{sv})sa{sv})";
  if (method == "ListShortcuts") return "(oa{sv})";
  return nullptr;
}

// The call's arguments as a value; null when it is none of the portal's methods.
GVariant* arguments_of(const BusCall& call) {
  const char* signature = signature_of(call.method);
  if (signature == nullptr) return nullptr;
  // Text that does not fit the signature gives null as well. Otherwise the caller owns the value
  // and has to unref it.
  return g_variant_parse(G_VARIANT_TYPE(signature), call.arguments.c_str(), nullptr, nullptr,
                         nullptr);
}

std::string string_option(GVariant* options, const char* key) {
  const gchar* value = nullptr;
  // A key that is missing or holds something other than a string reads as "". The looked-up text
  // is borrowed from the options, so it is copied into the result here.
  return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

// Request and session handles carry the caller's unique name without its
// colon and with its dots made underscores.
std::string handle(const std::string& kind, const std::string& sender, const std::string& token) {
  // For kind "request", sender ":1.42" and token "t1" the handle ends in "/request/1_42/t1".
  std::string caller = sender.starts_with(':') ? sender.substr(1) : sender;
  std::replace(caller.begin(), caller.end(), '.', '_');
  return std::string(portal_path) + "/" + kind + "/" + caller + "/" + token;
}

std::string object_path_text(const std::string& path) {
  return variant_text(g_variant_new_object_path(path.c_str()));
}

}  // namespace

ShortcutsPortal::ShortcutsPortal(const std::string& address)
    : service_(std::make_unique<BusService>(
          address, "org.freedesktop.portal.Desktop", portal_path, interface_xml,
          [this](const BusCall& call) { return reply(call); },
          BusService::Properties{{"version", "uint32 1"}},
          [this](BusService& service, const BusCall& call) { respond(service, call); })) {}

ShortcutsPortal::~ShortcutsPortal() = default;

// Requests are named by the caller's handle_token, which lets it listen for
// the response before it asks; the portal makes one up when there is none.
std::string ShortcutsPortal::reply(const BusCall& call) {
  GVariant* arguments = arguments_of(call);
  if (arguments == nullptr) return "";
  // Each of the three methods takes its options last, so one index rule serves them all: child 0
  // for CreateSession, 3 for BindShortcuts, 1 for ListShortcuts.
  GVariant* options = g_variant_get_child_value(arguments, g_variant_n_children(arguments) - 1);
  std::string token = string_option(options, "handle_token");
  g_variant_unref(options);
  g_variant_unref(arguments);
  if (token.empty()) {
    std::lock_guard lock(mutex_);
    // Request and session tokens draw on one counter: a first CreateSession that names neither
    // gets "t1" for its request here and "s2" for its session in respond().
    token = "t" + std::to_string(++tokens_);
  }
  pending_request_ = handle("request", call.sender, token);
  // The trailing comma is what makes a tuple of one element in GVariant's text format.
  return "(" + object_path_text(pending_request_) + ",)";
}

void ShortcutsPortal::respond(BusService& service, const BusCall& call) {
  GVariant* arguments = arguments_of(call);
  if (arguments == nullptr) return;
  // Takes over the handle reply() left behind, so this has to run after reply() for the same call
  // and before the next one.
  const std::string request = std::exchange(pending_request_, "");
  unsigned response = 0;
  // An empty dictionary has no entries to infer a type from, so the text must name it. A bind that
  // is turned down sends this value unchanged.
  std::string results = "@a{sv} {}";
  std::optional<BindRequest> answered;
  if (call.method == "CreateSession") {
    GVariant* options = g_variant_get_child_value(arguments, 0);
    std::string token = string_option(options, "session_handle_token");
    g_variant_unref(options);
    // Handle and owner change under one lock, so press() and change_trigger() never pair a new
    // session with the previous caller.
    std::lock_guard lock(mutex_);
    if (token.empty()) token = "s" + std::to_string(++tokens_);
    session_ = handle("session", call.sender, token);
    owner_ = call.sender;
    // The handle travels as a string here, although BindShortcuts takes it back as an object path.
    results = "{'session_handle': <" + variant_text(g_variant_new_string(session_.c_str())) + ">}";
  } else if (call.method == "BindShortcuts") {
    BindRequest bind;
    bind.sender = call.sender;
    GVariantIter* shortcuts = nullptr;
    const gchar* session = nullptr;
    const gchar* parent = nullptr;
    // The session and parent texts point into the arguments and must be copied before those are
    // released; the iterator is ours to free. The null skips the options.
    g_variant_get(arguments, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, nullptr);
    bind.session = session;
    bind.parent_window = parent;
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    // Each round hands over a new reference to the properties, released at the end of the round,
    // while the id is only borrowed.
    while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
      bind.shortcuts.push_back({id, string_option(properties, "description"),
                                string_option(properties, "preferred_trigger")});
      g_variant_unref(properties);
    }
    g_variant_iter_free(shortcuts);
    TriggerNamer namer;
    {
      std::lock_guard lock(mutex_);
      response = response_;
      namer = namer_;
    }
    // The test's namer runs unlocked: it may ask the portal what it likes.
    std::vector<Bound> bound;
    for (const auto& shortcut : bind.shortcuts)
      bound.push_back({shortcut.id, shortcut.description,
                       namer ? namer(shortcut) : shortcut.preferred_trigger});
    // A successful bind replaces the whole list: binding "a" and then "b" leaves just "b". With
    // any other response code the earlier shortcuts stay bound.
    if (response == 0) {
      std::lock_guard lock(mutex_);
      shortcuts_ = std::move(bound);
      results = "{'shortcuts': <" + shortcuts_text() + ">}";
    }
    // Set for refused binds too, so wait_for_bind() also counts those.
    answered = std::move(bind);
  } else {
    std::lock_guard lock(mutex_);
    results = "{'shortcuts': <" + shortcuts_text() + ">}";
  }
  g_variant_unref(arguments);
  // Sent with the mutex released, and only to the caller, on the path of the request it was given.
  service.emit(
      "Response", "(uint32 " + std::to_string(response) + ", " + results + ")",
      {.destination = call.sender, .path = request, .interface = "org.freedesktop.portal.Request"});
  // Only now is the bind answered: a test that waited for it may press the
  // shortcut, and the application hears the press after the response.
  if (answered) {
    std::lock_guard lock(mutex_);
    binds_.push_back(std::move(*answered));
    bound_.notify_all();
  }
}

// Reads the shortcuts without locking: callers must already hold the mutex, which cannot be locked
// twice by one thread.
std::string ShortcutsPortal::shortcuts_text() {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& shortcut : shortcuts_) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "trigger_description",
                          g_variant_new_string(shortcut.trigger.c_str()));
    // Adding the inner builder by pointer also ends it, so it needs no clearing and a fresh one is
    // made for each shortcut.
    g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  return variant_text(g_variant_builder_end(&list));
}

std::vector<BusCall> ShortcutsPortal::calls() { return service_->calls(); }

std::vector<BindRequest> ShortcutsPortal::binds() {
  std::lock_guard lock(mutex_);
  return binds_;
}

std::optional<BindRequest> ShortcutsPortal::wait_for_bind(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Counting starts at 1, and zero must not be passed, since the result is read at count - 1.
  // Binds answered before the call count as well, so waiting for 2 when two are recorded returns
  // the second at once.
  if (!bound_.wait_for(lock, timeout, [&] { return binds_.size() >= count; })) return std::nullopt;
  return binds_[count - 1];
}

std::string ShortcutsPortal::session() {
  std::lock_guard lock(mutex_);
  return session_;
}

void ShortcutsPortal::name_triggers(TriggerNamer namer) {
  std::lock_guard lock(mutex_);
  namer_ = std::move(namer);
}

void ShortcutsPortal::answer_binds(unsigned response) {
  std::lock_guard lock(mutex_);
  response_ = response;
}

void ShortcutsPortal::press(const std::string& signal, const std::string& id,
                            const std::string& token) {
  // Both values are copied under the lock, so that the signal can go out without holding it.
  std::string session;
  std::string owner;
  {
    std::lock_guard lock(mutex_);
    session = session_;
    owner = owner_;
  }
  if (session.empty()) throw std::runtime_error(signal + " before any session was opened");
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // Without a token the options go out as an empty dictionary rather than with an empty entry.
  if (!token.empty())
    g_variant_builder_add(&options, "{sv}", "activation_token",
                          g_variant_new_string(token.c_str()));
  // Milliseconds, as the compositor stamps key events.
  const auto timestamp = static_cast<guint64>(g_get_monotonic_time() / 1000);
  service_->emit(signal,
                 variant_text(g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), timestamp,
                                            g_variant_builder_end(&options))),
                 {.destination = owner});
}

void ShortcutsPortal::activate(const std::string& id, const std::string& activation_token) {
  press("Activated", id, activation_token);
}

void ShortcutsPortal::deactivate(const std::string& id) { press("Deactivated", id, ""); }

void ShortcutsPortal::change_trigger(const std::string& id, const std::string& description) {
  std::string parameters;
  std::string owner;
  {
    std::lock_guard lock(mutex_);
    if (session_.empty())
      throw std::runtime_error("a trigger changed before any session was opened");
    // An unknown id changes nothing, yet the signal is still sent. It carries the full list of
    // bound shortcuts, not just the one renamed.
    for (auto& shortcut : shortcuts_)
      if (shortcut.id == id) shortcut.trigger = description;
    parameters = "(" + object_path_text(session_) + ", " + shortcuts_text() + ")";
    owner = owner_;
  }
  service_->emit("ShortcutsChanged", parameters, {.destination = owner});
}

}  // namespace tevani::e2e
