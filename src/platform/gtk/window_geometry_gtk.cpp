// GTK adapter of where windows are: their place, size and state as the
// window manager has them, the frame it puts around them, and the monitors.
#include "platform/gtk/window_geometry_gtk.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {
namespace detail {
namespace {

// The window manager's state of the window now, read from the window
// manager itself rather than from what GDK has heard so far.
void read_current_state(GdkWindow* surface, WindowPlacement& placement) {
  if (!GDK_IS_X11_WINDOW(surface)) return;
  GdkDisplay* display = gdk_window_get_display(surface);
  auto atom = [display](const char* name) {
    return gdk_x11_get_xatom_by_name_for_display(display, name);
  };
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(surface),
                                        atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                                        &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  if (failed || type != XA_ATOM || format != 32 || data == nullptr) {
    if (data != nullptr) XFree(data);
    return;
  }
  // Format-32 data arrives as longs.
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  bool vertical = false;
  bool horizontal = false;
  placement.place_minimized = false;
  placement.place_fullscreen = false;
  for (unsigned long i = 0; i < count; ++i) {
    if (atoms[i] == atom("_NET_WM_STATE_HIDDEN")) placement.place_minimized = true;
    if (atoms[i] == atom("_NET_WM_STATE_FULLSCREEN")) placement.place_fullscreen = true;
    if (atoms[i] == atom("_NET_WM_STATE_MAXIMIZED_VERT")) vertical = true;
    if (atoms[i] == atom("_NET_WM_STATE_MAXIMIZED_HORZ")) horizontal = true;
  }
  // As GDK counts it: maximized takes both directions.
  placement.place_maximized = vertical && horizontal;
  XFree(data);
}

MonitorInfo describe(GdkMonitor* monitor) {
  MonitorInfo info;
  if (monitor == nullptr) return info;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model != nullptr ? model : "";
  info.x = area.x * scale;
  info.y = area.y * scale;
  info.width = area.width * scale;
  info.height = area.height * scale;
  info.work_x = work.x * scale;
  info.work_y = work.y * scale;
  info.work_width = work.width * scale;
  info.work_height = work.height * scale;
  info.scale_factor = scale;
  info.primary = gdk_monitor_is_primary(monitor);
  return info;
}

// The window manager's frame around the window as it announces it.
std::optional<FrameExtents> read_frame_extents(GdkWindow* surface) {
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(surface, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format,
                        &length, &data))
    return std::nullopt;
  std::optional<FrameExtents> extents;
  // Format-32 data arrives as longs, while the length counts four bytes an item.
  if (format == 32 && length >= 16) {
    const auto* values = reinterpret_cast<const long*>(data);
    extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                           static_cast<int>(values[2]), static_cast<int>(values[3])};
  }
  g_free(data);
  return extents;
}

GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor =
      surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  return monitor != nullptr ? monitor : gdk_display_get_primary_monitor(display);
}

}  // namespace

// The window's state as GDK last heard it from the window manager; a window
// never shown, or hidden since, counts as hidden.
void read_state(GdkWindowState state, WindowPlacement& placement) {
  placement.hidden = (state & GDK_WINDOW_STATE_WITHDRAWN) != 0;
  placement.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  placement.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  placement.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// The window at this area (the client area in root coordinates, as GDK
// gives it), with the state that goes with its place. The window manager's
// own (synthetic) configure carries the place of its moment, which GDK's
// state matches; otherwise the place was read just now, perhaps after a
// maximize that GDK has not heard of yet, so the state is read now as well.
WindowPlacement placement_of(WindowRecord& record, GdkWindow* surface, const GdkRectangle& area,
                             bool place_of_its_moment) {
  WindowPlacement placement;
  read_state(gdk_window_get_state(surface), placement);
  placement.place_minimized = placement.minimized;
  placement.place_maximized = placement.maximized;
  placement.place_fullscreen = placement.fullscreen;
  if (!place_of_its_moment) read_current_state(surface, placement);
  const int scale = gdk_window_get_scale_factor(surface);
  const auto extents =
      frame_extents(record, surface, placement.place_maximized || placement.place_fullscreen);
  placement.outer_x = (area.x - extents.left) * scale;
  placement.outer_y = (area.y - extents.top) * scale;
  // A frame the window draws itself (on Wayland) is part of the surface
  // but not of the inner size, which is what a restore sets.
  int frame_width = 0;
  int frame_height = 0;
  if (gtk_widget_get_mapped(GTK_WIDGET(record.window))) {
    int content_width = 0;
    int content_height = 0;
    gtk_window_get_size(record.window, &content_width, &content_height);
    frame_width = std::max(0, gdk_window_get_width(surface) - content_width);
    frame_height = std::max(0, gdk_window_get_height(surface) - content_height);
  }
  placement.inner_width = std::max(0, area.width - frame_width) * scale;
  placement.inner_height = std::max(0, area.height - frame_height) * scale;
  return placement;
}

// The frame of the resting (neither maximized nor full-screen) window is
// remembered: while the window manager changes a window's state it updates
// the frame and the place one after the other, and a reading in between
// would put the window's outer corner a border's width off. A maximized
// window's corner is not used for anything that needs the exact frame.
FrameExtents frame_extents(WindowRecord& record, GdkWindow* surface, bool resized_by_state) {
  if (record.normal_frame) return *record.normal_frame;
  auto extents = read_frame_extents(surface);
  if (!extents) return {};
  if (!resized_by_state) record.normal_frame = extents;
  return *extents;
}

}  // namespace detail

base::Result<WindowInfo> Window::info() const {
  return detail::ask<WindowInfo>(
      core_, label_, [](detail::WindowRecord& record) -> base::Result<WindowInfo> {
        GtkWindow* window = record.window;
        GtkWidget* widget = GTK_WIDGET(window);
        WindowInfo info;
        const int scale = gtk_widget_get_scale_factor(widget);
        info.scale_factor = scale;
        const char* title = gtk_window_get_title(window);
        info.title = title != nullptr ? title : "";
        info.visible = gtk_widget_get_visible(widget);
        info.focused = gtk_window_is_active(window);
        info.maximized = gtk_window_is_maximized(window);
        info.resizable = gtk_window_get_resizable(window);
        info.decorated = gtk_window_get_decorated(window);
        info.closable = gtk_window_get_deletable(window);
        info.enabled = gtk_widget_get_sensitive(widget);
        info.always_on_top = record.config.always_on_top;
        info.maximizable = record.config.maximizable;
        info.minimizable = record.config.minimizable;
        if (GdkWindow* surface = gtk_widget_get_window(widget)) {
          const GdkWindowState state = gdk_window_get_state(surface);
          info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
          info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
          info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0 || info.always_on_top;
          int x = 0;
          int y = 0;
          gdk_window_get_origin(surface, &x, &y);
          info.inner_x = x * scale;
          info.inner_y = y * scale;
          const auto extents =
              detail::frame_extents(record, surface, info.maximized || info.fullscreen);
          info.outer_x = (x - extents.left) * scale;
          info.outer_y = (y - extents.top) * scale;
          int width = 0;
          int height = 0;
          gtk_window_get_size(window, &width, &height);
          info.outer_width = (width + extents.left + extents.right) * scale;
          info.outer_height = (height + extents.top + extents.bottom) * scale;
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        info.inner_width = width * scale;
        info.inner_height = height * scale;
        if (info.outer_width == 0) {
          info.outer_width = info.inner_width;
          info.outer_height = info.inner_height;
        }
        GtkSettings* settings = gtk_widget_get_settings(widget);
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        info.dark_theme = dark != FALSE;
        return info;
      });
}

std::vector<MonitorInfo> App::monitors() const {
  auto answer = main_thread::query([]() {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(detail::describe(gdk_display_get_monitor(display, i)));
    return monitors;
  });
  return answer ? *answer : std::vector<MonitorInfo>{};
}

base::Result<MonitorInfo> Window::monitor() const {
  return detail::ask<MonitorInfo>(core_, label_,
                                  [](detail::WindowRecord& record) -> base::Result<MonitorInfo> {
                                    return detail::describe(detail::monitor_of(record.window));
                                  });
}

}  // namespace tevani::platform
