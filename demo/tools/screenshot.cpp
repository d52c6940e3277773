// Saves the X screen, or one window with its frame, as a PNG: for the demo on
// a machine without a display of its own.
//   tevani-screenshot OUTPUT.png [WINDOW-ID]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [WINDOW-ID]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkRectangle area{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
  if (argc == 3) {
    // The window as the user sees it: with the window manager's frame.
    const auto id = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), id);
    if (window == nullptr) {
      std::fprintf(stderr, "screenshot: no window %s\n", argv[2]);
      return 1;
    }
    gdk_window_get_frame_extents(window, &area);
    g_object_unref(window);
  }
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height);
  GError* error = nullptr;
  if (image == nullptr || !gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot: %s\n", error != nullptr ? error->message : "no image");
    return 1;
  }
  g_object_unref(image);
  return 0;
}
