// GDBus adapter of the single-instance handover.
#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "base/process.hpp"
#include "platform/gtk/glib_error.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/instance_handover.hpp"
#include "platform/main_thread.hpp"
#include "platform/single_instance.hpp"

namespace tevani::platform {
namespace {

// Keeps a program to one running process while the session bus can be used. Initialising connects,
// serves a method, then claims the bus name, and the bus's answer picks the role: the owner
// carries on, while a later start sends its arguments to the owner and ends. Calls arrive on a
// thread of their own and go to the handler, or wait in a list until the ready event. Without a
// usable bus the program starts as normal, with no guard against a second one.
constexpr const char* introspection_xml =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg name='argv' type='as' direction='in'/>"
    "      <arg name='cwd' type='s' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// A RequestName flag: when the name is taken, the bus refuses at once instead of putting this
// connection in line for it.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;

using Connection = detail::GObjectPtr<GDBusConnection>;

// Opens a private connection, not the shared one of g_bus_get_sync, so that stop can close it
// without cutting off other users in the process.
base::Result<Connection> connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) return std::unexpected(glib_error(error));
  // The process decides when it ends, not the bus.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return Connection(connection);
}

// Diagnostics for the logging facade; nothing installs a sink for them.
void quiet_warning(const std::string& message) { g_debug("%s", message.c_str()); }

// The method registration holds a plain pointer to this object, so stop has to end the service
// thread before the members are destroyed.
class SingleInstance : public Facility {
 public:
  explicit SingleInstance(SingleInstanceSettings settings) : settings_(std::move(settings)) {}
  ~SingleInstance() override { stop(); }

  std::string_view name() const override { return "single instance"; }

  base::Result<void> initialise(App& app) override {
    // Set before serve, because the service thread hands this copy to the handler long after the
    // reference passed in here may be gone.
    app_ = std::make_unique<App>(app);
    // Bad settings are an error, unlike a missing bus. Unique names such as :1.5 pass
    // g_dbus_is_name but cannot be requested, hence the second test.
    if (!g_dbus_is_name(settings_.bus_name.c_str()) ||
        g_dbus_is_unique_name(settings_.bus_name.c_str()) ||
        !g_variant_is_object_path(settings_.object_path.c_str()))
      return base::fail("invalid bus name or object path: " + settings_.bus_name + " " +
                        settings_.object_path);
    auto address = session_bus_address();
    if (!address || !g_dbus_is_supported_address(address->c_str(), nullptr)) {
      quiet_warning("single-instance: invalid D-Bus session address, launching normally: " +
                    address.value_or("no address"));
      // Success with no connection: stop then finds nothing to undo.
      return {};
    }
    auto connection = connect(*address);
    if (!connection) {
      quiet_warning("single-instance: D-Bus session bus unavailable, launching normally: " +
                    connection.error().message);
      return {};
    }
    connection_ = std::move(*connection);
    if (auto served = serve(); !served) {
      // serve can fail with the context and loop already made, so stop clears up here too.
      stop();
      quiet_warning("single-instance: D-Bus session bus unavailable, launching normally: " +
                    served.error().message);
      return {};
    }
    auto claimed = claim();
    if (!claimed) {
      stop();
      // claim puts the remote error's name in front of its message, so a refusal reads
      // "org.freedesktop.DBus.Error.InvalidArgs: ..." and is found by text. It points to the
      // settings, not the bus, so it is passed on.
      const bool invalid = claimed.error().message.find("InvalidArgs") != std::string::npos;
      if (invalid) return std::unexpected(claimed.error());
      quiet_warning("single-instance: D-Bus session bus unavailable, launching normally: " +
                    claimed.error().message);
      return {};
    }
    if (*claimed) {
      owns_name_ = true;
      return {};
    }
    // Another process owns the name, so the service and connection made for the owner's role are
    // taken down first.
    stop();
    return hand_over(*address);
  }

  void on_run_event(App& app, const RunEvent& event) override {
    if (event.kind != RunEventKind::ready) return;
    std::vector<Pending> waiting;
    {
      // Setting ready_ and taking the list under one lock leaves no gap in which a call could be
      // queued after the list was emptied.
      std::lock_guard lock(mutex_);
      ready_ = true;
      waiting = std::move(pending_);
    }
    // Run outside the lock, so a slow handler does not block the service thread when it checks
    // ready_.
    for (const auto& call : waiting) settings_.handler(app, call.arguments, call.cwd);
  }

  void cleanup(App&) override { stop(); }

 private:
  struct Pending {
    std::vector<std::string> arguments;
    std::string cwd;
  };

  // Serves the method on a thread of its own, registered before the name is
  // claimed so that nobody finds the name without the method.
  base::Result<void> serve() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, &error);
    if (node == nullptr) return std::unexpected(glib_error(error));
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    // Calls are dispatched in the context that is the thread default at registration.
    g_main_context_push_thread_default(context_);
    registration_ =
        g_dbus_connection_register_object(connection_.get(), settings_.object_path.c_str(),
                                          node->interfaces[0], &vtable, this, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    // The registration keeps its own reference to the interface, so the parsed tree can go whether
    // or not registering worked.
    g_dbus_node_info_unref(node);
    if (registration_ == 0) return std::unexpected(glib_error(error));
    // Started only after registration worked; calls that came in meanwhile wait in the context.
    // The pointers are captured by value, so the thread does not read the members.
    thread_ = std::thread([loop = loop_, context = context_] {
      pthread_setname_np(pthread_self(), "instance");
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
    return {};
  }

  // True when this process now owns the name, false when another one does.
  base::Result<bool> claim() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", settings_.bus_name.c_str(), do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      std::string message = error->message;
      if (g_dbus_error_is_remote_error(error)) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        message = std::string(remote) + ": " + message;
        g_free(remote);
      }
      g_error_free(error);
      return base::fail(message);
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // An answer of 1 gives true. With do_not_queue, a name held by another connection is answered
    // with 3, which gives false and leads to hand_over.
    return answer == primary_owner;
  }

  // Returns only when forwarding failed; after a success it relies on end_process not coming back.
  base::Result<void> hand_over(const std::string& address) {
    if (auto forwarded = forward_start(address, settings_.bus_name, settings_.object_path);
        !forwarded)
      return base::fail("failed to forward arguments to the running instance: " +
                        forwarded.error().message);
    // The bus's worker thread is still running.
    base::end_process(0);
  }

  // Runs on the service thread. Each path answers the invocation once, with an error or an empty
  // reply.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) noexcept {
    auto* self = static_cast<SingleInstance*>(data);
    if (g_strcmp0(method, single_instance_method) != 0 ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
      g_dbus_method_invocation_return_dbus_error(invocation,
                                                 "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "expected an argument list and a directory");
      return;
    }
    Pending call;
    GVariantIter* iterator = nullptr;
    const gchar* cwd = nullptr;
    // The &s strings are borrowed from parameters and copied into call; the iterator is allocated
    // here and must be freed.
    g_variant_get(parameters, "(as&s)", &iterator, &cwd);
    const gchar* argument = nullptr;
    while (g_variant_iter_loop(iterator, "&s", &argument)) call.arguments.emplace_back(argument);
    g_variant_iter_free(iterator);
    call.cwd = cwd;
    bool ready = false;
    {
      // Test and push share one lock; otherwise the ready event could empty the list between them
      // and this start would be lost.
      std::lock_guard lock(self->mutex_);
      ready = self->ready_;
      // A start that arrives before the windows exist is served once they do.
      if (!ready) self->pending_.push_back(call);
    }
    // The handler is called on this thread, not the one that delivers run events.
    if (ready) self->settings_.handler(*self->app_, call.arguments, call.cwd);
    // Sent after the handler returns, so the caller waits for it; a queued start is answered
    // straight away.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Undoes whatever has been set up so far, and each step resets its own mark, so a second call
  // does nothing. It must not run on the service thread, which cannot join itself.
  void stop() {
    // The name goes first, so that new starts stop finding this process before the method
    // disappears. A failed release is ignored.
    if (connection_ && owns_name_) {
      g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                                  g_variant_new("(s)", settings_.bus_name.c_str()), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      owns_name_ = false;
    }
    if (connection_ && registration_ != 0) {
      g_dbus_connection_unregister_object(connection_.get(), registration_);
      registration_ = 0;
    }
    if (loop_ != nullptr) {
      // Through the loop's own context, so that a loop not yet running still stops.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer loop) noexcept -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      g_source_attach(quit, context_);
      g_source_unref(quit);
      // Waits for a handler still running there, and must come before the loop and context are
      // released. The thread was never started if registration failed.
      if (thread_.joinable()) thread_.join();
      g_main_loop_unref(loop_);
      loop_ = nullptr;
    }
    if (context_ != nullptr) {
      g_main_context_unref(context_);
      context_ = nullptr;
    }
    if (connection_) {
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
      connection_.reset();
    }
  }

  // Not changed after construction, so both threads read it without the lock.
  SingleInstanceSettings settings_;
  std::unique_ptr<App> app_;
  Connection connection_;
  // 0 means nothing is registered.
  guint registration_ = 0;
  bool owns_name_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Guards ready_ and pending_ only.
  std::mutex mutex_;
  bool ready_ = false;
  // Starts in order of arrival; nothing is added once ready_ is true.
  std::vector<Pending> pending_;
};

}  // namespace

std::unique_ptr<Facility> single_instance_facility(SingleInstanceSettings settings) {
  return std::make_unique<SingleInstance>(std::move(settings));
}

}  // namespace tevani::platform
