// Image decoding over gdk-pixbuf, limited to the formats pages may send.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/glib_error.hpp"
#include "platform/image.hpp"

namespace tevani::platform {
namespace {

// The format is told by the file's signature before any decoder sees it, so
// that no other of the toolkit's loaders runs on a page's bytes.
const char* format_of(std::span<const unsigned char> bytes) {
  static constexpr std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<unsigned char, 3> jpeg{0xff, 0xd8, 0xff};
  if (bytes.size() >= png.size() && std::equal(png.begin(), png.end(), bytes.begin())) return "png";
  if (bytes.size() >= jpeg.size() && std::equal(jpeg.begin(), jpeg.end(), bytes.begin())) return "jpeg";
  return nullptr;
}

}  // namespace

Result<Image> decode_image(std::span<const unsigned char> bytes) {
  const char* format = format_of(bytes);
  if (format == nullptr) return fail("invalid image: only PNG and JPEG images are supported");
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &error);
  if (loader == nullptr) return fail("invalid image: " + glib_error(error).message);
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != FALSE;
  // Closing is required even after a failed write; its own error then adds nothing.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) != FALSE;
  if (!written || !closed) {
    g_object_unref(loader);
    return fail("invalid image: " + glib_error(error).message);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (decoded == nullptr) {
    g_object_unref(loader);
    return fail("invalid image: the image could not be decoded");
  }
  // One layout for every source: 8 bits per channel with an alpha channel.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(decoded) ? GDK_PIXBUF(g_object_ref(decoded))
                                                        : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    return fail("invalid image: unsupported pixel layout");
  }
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::size_t row = std::size_t{image.width} * 4;
  image.rgba.resize(row * image.height);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace tevani::platform
