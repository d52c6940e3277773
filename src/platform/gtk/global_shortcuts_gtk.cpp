// Which way of global shortcuts this session gets: key grabs where the
// display is X11 and lets us grab, the desktop's portal everywhere else.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/global_shortcuts.hpp"

namespace tevani::platform {

std::shared_ptr<GlobalShortcuts> GlobalShortcuts::start(Handler handler, BindingHandler bindings) {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display))
    if (auto grabs = detail::start_key_grabs(handler)) return *grabs;
  return detail::start_portal_shortcuts(std::move(handler), std::move(bindings));
}

}  // namespace tevani::platform
