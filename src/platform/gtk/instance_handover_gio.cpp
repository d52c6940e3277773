// GDBus adapter of a later start's handover. It links GIO only: the program
// calls it before it loads the shell.
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/process.hpp"
#include "base/utf8.hpp"
#include "platform/gtk/glib_error.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/instance_handover.hpp"
#include "platform/single_instance.hpp"

namespace tevani::platform {

// The explicit address wins, and a variable that is set but empty counts as unset. Otherwise the
// usual socket is tried: with XDG_RUNTIME_DIR=/run/user/1000 the result is
// "unix:path=/run/user/1000/bus", provided that path exists.
std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address)
    return std::string(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
  }
  return std::nullopt;
}

// Sends this process's arguments and working directory to the running instance and waits for its
// reply. Success means that the call was answered; every failure comes back as an error.
base::Result<void> forward_start(const std::string& address, const std::string& bus_name,
                                 const std::string& object_path) {
  if (!g_dbus_is_supported_address(address.c_str(), nullptr))
    return base::fail("unsupported session bus address");
  GError* error = nullptr;
  // A private connection, not GIO's shared one. The message bus flag makes GIO register with the
  // bus, which is needed before a call can be addressed to a bus name.
  detail::GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection) return std::unexpected(glib_error(error));
  // The process decides when it ends, not the bus.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  GVariantBuilder arguments;
  // D-Bus strings must be valid UTF-8, while arguments and paths on Linux can hold any bytes,
  // hence the sanitizing here and for the directory.
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("as"));
  for (const auto& argument : base::process_arguments())
    g_variant_builder_add(&arguments, "s", base::sanitize_utf8(argument).c_str());
  std::string cwd;
  std::error_code unknown;
  // The error_code overload does not throw. If the directory cannot be determined, for example
  // because it was deleted, cwd stays empty and the handover goes on.
  if (auto here = std::filesystem::current_path(unknown); !unknown)
    cwd = base::sanitize_utf8(here.string());
  // Never started by the bus: only a running shell may answer.
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), bus_name.c_str(), object_path.c_str(), single_instance_interface,
      single_instance_method,
      g_variant_new("(@ass)", g_variant_builder_end(&arguments), cwd.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  // Null also covers a name that nobody owns and a reply that did not come within GDBus's default
  // timeout, which the -1 selects.
  if (reply == nullptr) return std::unexpected(glib_error(error));
  // The content of the reply is not used; its arrival is the confirmation.
  g_variant_unref(reply);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return {};
}

}  // namespace tevani::platform
