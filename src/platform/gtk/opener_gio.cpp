// GIO adapter of the desktop opener.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "base/process.hpp"
#include "platform/opener.hpp"

namespace tevani::platform {
namespace {

// Opens URLs in the desktop's default handler and shows files in the file manager. A URL must
// parse and pass desktop_opens before it is launched. A path is first made canonical, then offered
// to the file manager's own D-Bus service, and to the desktop portal if that does not work. Both
// bus calls block the caller until a reply, an error or the timeout.
constexpr int bus_timeout_ms = 5000;

// Consumes the error: its message is copied before the GError is freed, so callers must not use
// the pointer afterwards.
base::Error take(GError* error) {
  base::Error converted{error != nullptr ? error->message : "unknown error"};
  if (error != nullptr) g_error_free(error);
  return converted;
}

base::Result<void> show_items(GDBusConnection* bus, const std::string& uri) {
  // The null ends the list: ^as in the format reads C strings until it meets one.
  const char* uris[] = {uri.c_str(), nullptr};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &error);
  if (reply == nullptr) return std::unexpected(take(error));
  g_variant_unref(reply);
  return {};
}

base::Result<void> open_directory(GDBusConnection* bus, const std::filesystem::path& file) {
  int fd = open(file.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return base::fail("cannot open " + file.string());
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  GError* error = nullptr;
  // The 0 passed for h is an index into fds, not a descriptor; it picks the only entry.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenDirectory",
      g_variant_new("(sh@a{sv})", "", 0, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, fds, nullptr, nullptr, &error);
  g_object_unref(fds);
  if (reply == nullptr) return std::unexpected(take(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace

base::Result<void> open_url(const std::string& url) {
  // Every hand-off passes here, so this is where a scheme is kept from the desktop.
  auto parsed = base::Url::parse(url);
  if (!parsed) return base::fail("not a URL");
  if (!desktop_opens(*parsed))
    return base::fail("the desktop is not asked to open " + parsed->scheme() + " URLs");
  // The handler gets the user's environment, not the switches the shell set
  // for its own web engine.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : base::own_variables())
    g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  // Launches the parsed form rather than the caller's string, so what was checked is what gets
  // opened.
  const bool launched =
      g_app_info_launch_default_for_uri(parsed->href().c_str(), context, &error) != FALSE;
  g_object_unref(context);
  if (!launched) return std::unexpected(take(error));
  return {};
}

base::Result<void> reveal_file(const std::filesystem::path& path) {
  std::error_code failure;
  // canonical needs the path to exist, so a missing file fails here, before the bus is asked.
  const auto file = std::filesystem::canonical(path, failure);
  if (failure) return base::fail(path.string() + ": " + failure.message());
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return std::unexpected(take(error));
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  base::Result<void> shown = uri != nullptr ? show_items(bus, uri) : base::fail("not a file path");
  g_free(uri);
  // Also reached when no URI could be made. If the portal fails too, its error replaces the first
  // one.
  if (!shown) shown = open_directory(bus, file);
  g_object_unref(bus);
  return shown;
}

}  // namespace tevani::platform
