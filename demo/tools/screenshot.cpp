// Saves the whole X screen as a PNG, for the demo on a machine without a
// display of its own.   tevani-screenshot OUTPUT.png
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                gdk_window_get_height(root));
  GError* error = nullptr;
  if (image == nullptr || !gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot: %s\n", error != nullptr ? error->message : "no image");
    return 1;
  }
  g_object_unref(image);
  return 0;
}
