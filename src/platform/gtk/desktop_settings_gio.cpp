// GDBus adapter of the desktop's appearance preferences, over the settings
// portal's org.freedesktop.appearance namespace.
#include <gio/gio.h>

#include <memory>

#include "platform/desktop_settings.hpp"

namespace tevani::platform {
namespace {

// Asks the portal for the current color scheme and subscribes to its change signal, handing both
// kinds of answer to one listener. watch_color_scheme subscribes first and then starts read, so a
// change made while the read is under way still arrives. Both paths end in deliver, which unwraps
// the value and maps its number to a ColorScheme. The listener sits in a shared_ptr because the
// subscription and the pending read each hold it for as long as they need it.
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

using Listener = std::function<void(ColorScheme)>;

// The portal hands out the value in a variant, once more boxed by the older Read.
void deliver(const Listener& listener, GVariant* value) {
  // An extra reference, so that the loop can drop what it holds at each step while the caller's
  // own reference stays valid.
  GVariant* inner = g_variant_ref(value);
  // Peels as many boxes as there are: two around the value from Read, one from ReadOne, and none
  // from the signal, where g_variant_get has already opened the variant.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unboxed = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unboxed;
  }
  // A value of another type is dropped without a call to the listener.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(inner)) {
      case 1:
        listener(ColorScheme::prefer_dark);
        break;
      case 2:
        listener(ColorScheme::prefer_light);
        break;
      default:
        listener(ColorScheme::no_preference);
        break;
    }
  }
  g_variant_unref(inner);
}

struct Read {
  std::shared_ptr<Listener> listener;
  const char* method;
};

void read(GDBusConnection* bus, std::unique_ptr<Read> request) {
  // Taken out before the call below: request is null once release() has run, and the order in
  // which arguments are evaluated is not fixed.
  const char* method = request->method;
  g_dbus_connection_call(
      bus, portal_name, portal_path, settings_interface, method,
      g_variant_new("(ss)", appearance, color_scheme_key), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Takes the request back, so that it is freed on each return unless the retry passes it
        // on.
        std::unique_ptr<Read> asked(static_cast<Read*>(data));
        auto* connection = G_DBUS_CONNECTION(source);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
        if (reply == nullptr) {
          // Portals before version 2 only have Read.
          const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) &&
                             g_str_equal(asked->method, "ReadOne");
          g_error_free(error);
          if (older) {
            // The changed name also ends the retrying: a second unknown-method error no longer
            // matches "ReadOne", so there are two calls at most.
            asked->method = "Read";
            read(connection, std::move(asked));
          }
          return;
        }
        GVariant* value = g_variant_get_child_value(reply, 0);
        deliver(*asked->listener, value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      request.release());
}

}  // namespace

void watch_color_scheme(std::function<void(ColorScheme)> changed) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  auto listener = std::make_shared<Listener>(std::move(changed));
  // Only the portal's owner is heard.
  g_dbus_connection_signal_subscribe(
      bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) noexcept {
        // Checked first because g_variant_get needs a value of exactly the type its format names.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
        if (g_str_equal(key, color_scheme_key))
          deliver(**static_cast<std::shared_ptr<Listener>*>(data), value);
        g_variant_unref(value);
      },
      new std::shared_ptr<Listener>(listener),
      [](gpointer data) noexcept { delete static_cast<std::shared_ptr<Listener>*>(data); });
  // The reference is kept: the subscription lives as long as the process.
  read(bus, std::make_unique<Read>(Read{listener, "ReadOne"}));
}

}  // namespace tevani::platform
