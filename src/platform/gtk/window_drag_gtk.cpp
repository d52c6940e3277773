// GTK adapter of files dragged from the desktop over a window. The engine
// would load a dropped file in place of the application's page; such drags
// are taken from it here and reported as window events instead. Drags that
// start inside the page, and drags of anything but local files, stay the
// engine's.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace tevani::platform::detail {
namespace {

constexpr const char* uri_list = "text/uri-list";

// One view's drag in progress, owned by the view.
struct DragWatch {
  std::weak_ptr<AppCore> core;
  std::string label;
  GObjectPtr<GdkDragContext> drag;  // held while the drag is ours
  bool have_paths = false;          // the data has arrived
  bool entered = false;             // the page was told of files
  bool declined = false;            // no files: handed back to the engine
  bool dropping = false;            // dropped before the data arrived
  std::vector<std::string> paths;
  int x = 0, y = 0;   // physical pixels
  guint leaving = 0;  // the pending leave, which a drop cancels
};

bool offers_uri_list(GdkDragContext* drag) {
  for (GList* target = gdk_drag_context_list_targets(drag); target != nullptr;
       target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == gdk_atom_intern_static_string(uri_list)) return true;
  return false;
}

void dispatch(DragWatch& watch, WindowEvent event) {
  if (auto core = watch.core.lock()) core->registry.dispatch(watch.label, event);
}

void place(DragWatch& watch, GtkWidget* widget, int x, int y) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  watch.x = x * scale;
  watch.y = y * scale;
}

void end(DragWatch& watch) {
  if (watch.leaving != 0) g_source_remove(watch.leaving);
  const std::weak_ptr<AppCore> core = std::move(watch.core);
  std::string label = std::move(watch.label);
  watch = DragWatch{};
  watch.core = core;
  watch.label = std::move(label);
}

bool ours(const DragWatch& watch, GdkDragContext* drag) {
  return watch.drag != nullptr && watch.drag.get() == drag;
}

void request_paths(GtkWidget* widget, GdkDragContext* drag, guint time) {
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string(uri_list), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                   gpointer data) noexcept {
  auto& watch = *static_cast<DragWatch*>(data);
  if (!ours(watch, drag)) {
    // Only drags from other programs: the page's own drags stay the engine's.
    if (gtk_drag_get_source_widget(drag) != nullptr || !offers_uri_list(drag)) return FALSE;
    end(watch);
    watch.drag = add_ref(drag);
    place(watch, widget, x, y);
    request_paths(widget, drag, time);  // answered once the paths are known
    return TRUE;
  }
  if (watch.declined) return FALSE;
  if (watch.leaving != 0) {
    g_source_remove(watch.leaving);
    watch.leaving = 0;
  }
  place(watch, widget, x, y);
  if (!watch.have_paths) return TRUE;
  if (watch.entered) dispatch(watch, window_events::DragMoved{watch.x, watch.y});
  gdk_drag_status(drag, watch.entered ? GDK_ACTION_COPY : GdkDragAction(0), time);
  return TRUE;
}

void finish_drop(DragWatch& watch, GdkDragContext* drag, guint time) {
  if (watch.entered) dispatch(watch, window_events::DragDropped{watch.paths, watch.x, watch.y});
  gtk_drag_finish(drag, watch.entered, FALSE, time);
  end(watch);
}

void on_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) noexcept {
  auto& watch = *static_cast<DragWatch*>(data);
  if (!ours(watch, drag)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (watch.have_paths) return;
  watch.have_paths = true;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri != nullptr; ++uri)
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        watch.paths.emplace_back(path);
        g_free(path);
      }
    g_strfreev(uris);
  }
  watch.entered = !watch.paths.empty();
  if (watch.dropping) {
    finish_drop(watch, drag, time);
    return;
  }
  if (watch.entered) {
    dispatch(watch, window_events::DragEntered{watch.paths, watch.x, watch.y});
    gdk_drag_status(drag, GDK_ACTION_COPY, time);
    return;
  }
  // Links and other addresses are not files: the engine sees the drag from
  // its next move on.
  watch.declined = true;
  gdk_drag_status(drag, GdkDragAction(0), time);
}

void on_leave(GtkWidget* widget, GdkDragContext* drag, guint, gpointer data) noexcept {
  auto& watch = *static_cast<DragWatch*>(data);
  if (!ours(watch, drag)) return;
  if (watch.declined) {
    end(watch);
    return;
  }
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (watch.leaving != 0) return;
  // A drop is announced by a leave just before it: the leave waits for a turn
  // of the loop, and the drop cancels it.
  watch.leaving = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) noexcept -> gboolean {
        auto& left = *static_cast<DragWatch*>(self);
        left.leaving = 0;
        if (left.entered) dispatch(left, window_events::DragLeft{});
        end(left);
        return G_SOURCE_REMOVE;
      },
      &watch, nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                 gpointer data) noexcept {
  auto& watch = *static_cast<DragWatch*>(data);
  if (!ours(watch, drag)) return FALSE;
  if (watch.declined) {
    end(watch);
    return FALSE;
  }
  if (watch.leaving != 0) {
    g_source_remove(watch.leaving);
    watch.leaving = 0;
  }
  place(watch, widget, x, y);
  if (watch.have_paths) {
    finish_drop(watch, drag, time);
  } else {
    watch.dropping = true;
    request_paths(widget, drag, time);
  }
  return TRUE;
}

template <class Callback>
void connect_watch(WebKitWebView* view, const char* signal, Callback callback, DragWatch* watch) {
  g_signal_connect(view, signal, reinterpret_cast<GCallback>(callback), watch);
}

}  // namespace

void watch_file_drags(AppCore& core, const std::string& label, WebKitWebView* view) {
  auto* watch = new DragWatch{};
  watch->core = core.self;
  watch->label = label;
  // Connected before the engine's own handlers, which only run for drags left to them.
  connect_watch(view, "drag-motion", on_motion, watch);
  connect_watch(view, "drag-data-received", on_data, watch);
  connect_watch(view, "drag-leave", on_leave, watch);
  connect_watch(view, "drag-drop", on_drop, watch);
  g_object_set_data_full(G_OBJECT(view), "tevani-drag-watch", watch, [](gpointer data) noexcept {
    auto* gone = static_cast<DragWatch*>(data);
    end(*gone);
    delete gone;
  });
}

}  // namespace tevani::platform::detail
