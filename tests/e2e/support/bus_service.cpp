#include "bus_service.hpp"

#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace tevani::e2e {

struct BusService::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  ~Loop() {
    if (bus != nullptr) g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

namespace {

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
  gchar* text = g_variant_print(parameters, FALSE);
  static_cast<BusService*>(data)->record({method, text});
  g_free(text);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

BusService::BusService(const std::string& address, const std::string& name,
                       const std::string& path, const std::string& interface_xml)
    : loop_(std::make_unique<Loop>()) {
  std::promise<std::string> started;
  auto ready = started.get_future();
  thread_ = std::thread([&, this] {
    g_main_context_push_thread_default(loop_->context);
    GError* error = nullptr;
    loop_->bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = loop_->bus ? g_dbus_node_info_new_for_xml(interface_xml.c_str(), &error) : nullptr;
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    bool ok = node != nullptr &&
              g_dbus_connection_register_object(loop_->bus, path.c_str(), node->interfaces[0],
                                                &vtable, this, nullptr, &error) != 0;
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          loop_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      ok = reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    started.set_value(ok ? "" : (error != nullptr ? error->message : "cannot serve"));
    if (error != nullptr) g_error_free(error);
    if (ok) g_main_loop_run(loop_->loop);
    g_main_context_pop_thread_default(loop_->context);
  });
  const std::string failure = ready.get();
  if (!failure.empty()) {
    thread_.join();
    throw std::runtime_error("bus service " + name + ": " + failure);
  }
}

BusService::~BusService() {
  g_main_context_invoke(
      loop_->context,
      [](gpointer loop) noexcept -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_->loop);
  if (thread_.joinable()) thread_.join();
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

}  // namespace tevani::e2e
