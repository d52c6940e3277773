/*
 * Puts one scripted D-Bus object on a test's bus and keeps what is asked of it. An incoming call
 * is recorded, answered with the text that the replier gives, and then passed to the follower,
 * which may change properties or emit signals. Replies, properties and signals are all held as
 * GVariant text and parsed just before they are sent. The recorded calls and the properties are
 * shared between the bus callbacks and the test, so both are reached under one mutex. The
 * factories at the end configure this for a file manager, a settings portal and a notification
 * area.
 */
#include "bus_service.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace tevani::e2e {

namespace {

// The order matters: recording before replying means that a caller holding its answer will find
// the call in calls(), and following after the reply puts the follower's signals behind it on the
// same connection. It is noexcept because an exception must not unwind through GLib's C frames.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  // The arguments are printed without type annotations, the form that repliers compare against;
  // whoever parses the text again has to supply the type.
  gchar* text = g_variant_print(parameters, FALSE);
  auto* service = static_cast<BusService*>(data);
  BusCall call{method, text, sender != nullptr ? sender : ""};
  g_free(text);
  service->record(call);
  const std::string reply = service->reply_to(call);
  GError* error = nullptr;
  // Empty text leaves the value null, which GDBus sends as an empty tuple, the right answer for a
  // method with no out arguments.
  GVariant* value =
      reply.empty() ? nullptr : g_variant_parse(nullptr, reply.c_str(), nullptr, nullptr, &error);
  // A reply that does not parse reaches the caller as a D-Bus error instead of leaving it to time
  // out, and the follower is not run.
  if (error != nullptr) {
    g_dbus_method_invocation_return_gerror(invocation, error);
    g_error_free(error);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, value);
  service->follow(call);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError** error, gpointer data) noexcept {
  const std::string value = static_cast<BusService*>(data)->property(name);
  // No value is written as empty text in GVariant notation, where even an empty string has its
  // quotes, so emptiness can stand for an unknown property.
  if (value.empty()) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }
  // No type is passed, so the stored text must reveal its own: "0" parses as a 32-bit integer,
  // while an empty list has to be written "@as []".
  return g_variant_parse(nullptr, value.c_str(), nullptr, nullptr, error);
}

}  // namespace

std::string variant_text(GVariant* value) {
  // This takes over a floating value, as the builder and g_variant_new functions return, so that
  // the release below frees it. A value the caller already owns keeps the caller's reference.
  g_variant_ref_sink(value);
  gchar* text = g_variant_print(value, TRUE);
  std::string printed = text;
  g_free(text);
  g_variant_unref(value);
  return printed;
}

// Each call opens a connection of its own, so services and clients in one process have different
// unique names. The message-bus flag makes GDBus perform the Hello exchange that assigns such a
// name.
GDBusConnection* connect_to_bus(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

BusService::BusService(const std::string& address, const std::string& name, const std::string& path,
                       const std::string& interface_xml, Replier replier, Properties properties,
                       Follower follower)
    : path_(path),
      replier_(std::move(replier)),
      follower_(std::move(follower)),
      properties_(std::move(properties)) {
  // Setup runs inside loop_.start because GDBus dispatches an object's calls to the context that
  // is the thread's default when the object is registered. It returns empty text on success and
  // otherwise the reason, which the constructor throws.
  const std::string failure = loop_.start(
      [&, this]() -> std::string {
        GError* error = nullptr;
        bus_ = connect_to_bus(address, &error);
        GDBusNodeInfo* node =
            bus_ ? g_dbus_node_info_new_for_xml(interface_xml.c_str(), &error) : nullptr;
        // The first interface in the XML is the one served, and its name is kept as the default
        // for emitted signals.
        if (node != nullptr) interface_ = node->interfaces[0]->name;
        static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
        bool ok = node != nullptr &&
                  g_dbus_connection_register_object(bus_, path.c_str(), node->interfaces[0],
                                                    &vtable, this, nullptr, &error) != 0;
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (ok) {
          // The name is requested after the object is registered, so a caller that sees the name
          // appear also finds the object behind it.
          GVariant* reply = g_dbus_connection_call_sync(
              bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
          ok = reply != nullptr;
          if (reply != nullptr) g_variant_unref(reply);
        }
        std::string why = ok ? "" : (error != nullptr ? error->message : "cannot serve");
        if (error != nullptr) g_error_free(error);
        return why;
      },
      [this] {
        if (bus_ != nullptr) g_object_unref(bus_);
        bus_ = nullptr;
      });
  if (!failure.empty()) throw std::runtime_error("bus service " + name + ": " + failure);
}

BusService::~BusService() { loop_.stop(); }

void BusService::emit(const std::string& signal, const std::string& parameters,
                      const SignalRoute& route) {
  // Tests call this directly and followers call it from within a bus callback, so loop_.run has to
  // work from both places. An empty path or interface in the route falls back to the service's
  // own, and an empty destination broadcasts the signal. The flush writes the signal out before
  // the step ends.
  loop_.run([&] {
    GVariant* value = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, nullptr);
    const std::string& path = route.path.empty() ? path_ : route.path;
    const std::string& interface = route.interface.empty() ? interface_ : route.interface;
    g_dbus_connection_emit_signal(bus_,
                                  route.destination.empty() ? nullptr : route.destination.c_str(),
                                  path.c_str(), interface.c_str(), signal.c_str(), value, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  });
}

std::string BusService::property(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = properties_.find(name);
  return found == properties_.end() ? "" : found->second;
}

void BusService::set_property(const std::string& name, const std::string& value) {
  {
    // The lock is released before emitting, because a property read in progress on the loop needs
    // the same mutex and the two could otherwise wait for each other. Storing first means that a
    // client reacting to the signal reads the new value.
    std::lock_guard lock(mutex_);
    properties_[name] = value;
  }
  emit("PropertiesChanged", "('" + interface_ + "', {'" + name + "': <" + value + ">}, @as [])",
       {.interface = "org.freedesktop.DBus.Properties"});
}

void BusService::record(BusCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

std::vector<BusCall> BusService::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The count covers the calls since the service began, so it returns at once if enough were already
// recorded, and false once the timeout passes.
bool BusService::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

// None of the methods declares an out argument, so an empty reply is a complete answer to each.
std::unique_ptr<BusService> BusService::file_manager(const std::string& address) {
  return std::make_unique<BusService>(address, "org.freedesktop.FileManager1",
                                      "/org/freedesktop/FileManager1", R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)");
}

std::unique_ptr<BusService> BusService::settings_portal(const std::string& address,
                                                        std::function<unsigned()> scheme) {
  return std::make_unique<BusService>(
      address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)",
      [scheme = std::move(scheme)](const BusCall& call) -> std::string {
        // The scheme is asked for again on each matching call, so a test can change the setting
        // between two reads.
        if (call.arguments != "('org.freedesktop.appearance', 'color-scheme')") return "";
        const std::string value = "<uint32 " + std::to_string(scheme()) + ">";
        // Read wraps the value in one more variant than ReadOne: for scheme 1 they give "(<<uint32
        // 1>>,)" and "(<uint32 1>,)".
        return call.method == "Read" ? "(<" + value + ">,)" : "(" + value + ",)";
      });
}

// This only announces a value; later reads still ask the function given to settings_portal, so a
// test has to change both to keep them in step.
void BusService::emit_color_scheme(unsigned scheme) {
  emit("SettingChanged",
       "('org.freedesktop.appearance', 'color-scheme', <<uint32 " + std::to_string(scheme) + ">>)");
}

std::unique_ptr<BusService> BusService::notification_area(const std::string& address) {
  return std::make_unique<BusService>(
      address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)",
      Replier{},
      Properties{{"RegisteredStatusNotifierItems", "@as []"},
                 {"IsStatusNotifierHostRegistered", "true"},
                 {"ProtocolVersion", "0"}},
      [](BusService& watcher, const BusCall& call) {
        // A host is announced but not stored, since the property reports a registered host from
        // the start.
        if (call.method == "RegisterStatusNotifierHost") {
          watcher.emit("StatusNotifierHostRegistered", "()");
          return;
        }
        if (call.method != "RegisterStatusNotifierItem") return;
        // An item names its bus name, or only its object path on the
        // caller's connection.
        GVariant* arguments = g_variant_parse(G_VARIANT_TYPE("(s)"), call.arguments.c_str(),
                                              nullptr, nullptr, nullptr);
        if (arguments == nullptr) return;
        const gchar* named = nullptr;
        g_variant_get(arguments, "(&s)", &named);
        // A leading slash marks an object path, so "/org/x" from ":1.5" becomes ":1.5/org/x". The
        // result is a copy, as the name read above belongs to the arguments released next.
        const std::string item = named[0] == '/' ? call.sender + named : std::string(named);
        g_variant_unref(arguments);
        GVariant* items = g_variant_parse(G_VARIANT_TYPE("as"),
                                          watcher.property("RegisteredStatusNotifierItems").c_str(),
                                          nullptr, nullptr, nullptr);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        // An item that registers again is dropped here and appended below, so it moves to the end
        // instead of being listed twice.
        for (const gchar* known = nullptr; g_variant_iter_next(&iter, "&s", &known);)
          if (item != known) g_variant_builder_add(&builder, "s", known);
        g_variant_unref(items);
        g_variant_builder_add(&builder, "s", item.c_str());
        // The list is updated before the announcement, so a client that hears of the item can
        // already read it there.
        watcher.set_property("RegisteredStatusNotifierItems",
                             variant_text(g_variant_builder_end(&builder)));
        watcher.emit("StatusNotifierItemRegistered",
                     "(" + variant_text(g_variant_new_string(item.c_str())) + ",)");
      });
}

}  // namespace tevani::e2e
