// Draws the application's icon, an indigo rounded tile with a white "T", as
// PNG files of the given sizes: render_icons FOLDER SIZE...
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void rounded_tile(cairo_t* cr, double size) {
  const double radius = size * 0.2;
  const double inset = size * 0.03;
  const double a = inset;
  const double b = size - inset;
  cairo_new_sub_path(cr);
  cairo_arc(cr, b - radius, a + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, b - radius, b - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, a + radius, b - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, a + radius, a + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

bool render(const std::string& file, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  rounded_tile(cr, s);
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, s);
  cairo_pattern_add_color_stop_rgb(shade, 0, 0.39, 0.40, 0.95);
  cairo_pattern_add_color_stop_rgb(shade, 1, 0.26, 0.22, 0.79);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  // The "T": a bar across and a stem down the middle.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, s * 0.25, s * 0.24, s * 0.50, s * 0.13);
  cairo_rectangle(cr, s * 0.435, s * 0.24, s * 0.13, s * 0.52);
  cairo_fill(cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_icons FOLDER SIZE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const std::string file = std::string(argv[1]) + "/icon-" + std::to_string(size) + ".png";
    if (size <= 0 || !render(file, size)) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
