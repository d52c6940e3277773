#include "bus_service.hpp"

#include <gio/gio.h>

#include <stdexcept>

namespace tevani::e2e {

namespace {

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  gchar* text = g_variant_print(parameters, FALSE);
  auto* service = static_cast<BusService*>(data);
  BusCall call{method, text};
  g_free(text);
  service->record(call);
  const std::string reply = service->reply_to(call);
  GError* error = nullptr;
  GVariant* value =
      reply.empty() ? nullptr : g_variant_parse(nullptr, reply.c_str(), nullptr, nullptr, &error);
  if (error != nullptr) {
    g_dbus_method_invocation_return_gerror(invocation, error);
    g_error_free(error);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, value);
}

}  // namespace

GDBusConnection* connect_to_bus(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

BusService::BusService(const std::string& address, const std::string& name, const std::string& path,
                       const std::string& interface_xml, Replier replier)
    : path_(path), replier_(std::move(replier)) {
  const std::string failure = loop_.start(
      [&, this]() -> std::string {
        GError* error = nullptr;
        bus_ = connect_to_bus(address, &error);
        GDBusNodeInfo* node =
            bus_ ? g_dbus_node_info_new_for_xml(interface_xml.c_str(), &error) : nullptr;
        if (node != nullptr) interface_ = node->interfaces[0]->name;
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        bool ok = node != nullptr &&
                  g_dbus_connection_register_object(bus_, path.c_str(), node->interfaces[0],
                                                    &vtable, this, nullptr, &error) != 0;
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (ok) {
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

void BusService::emit(const std::string& signal, const std::string& parameters) {
  loop_.run([&] {
    GVariant* value = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, nullptr);
    g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), interface_.c_str(), signal.c_str(),
                                  value, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  });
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

bool BusService::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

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
      [scheme](const BusCall& call) -> std::string {
        if (call.arguments != "('org.freedesktop.appearance', 'color-scheme')") return "";
        const std::string value = "<uint32 " + std::to_string(scheme()) + ">";
        return call.method == "Read" ? "(<" + value + ">,)" : "(" + value + ",)";
      });
}

void BusService::emit_color_scheme(unsigned scheme) {
  emit("SettingChanged",
       "('org.freedesktop.appearance', 'color-scheme', <<uint32 " + std::to_string(scheme) + ">>)");
}

}  // namespace tevani::e2e
