// Image decoding over gdk-pixbuf, limited to the formats pages may send and
// to the sizes the shell takes.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/glib_error.hpp"
#include "platform/image.hpp"

namespace tevani::platform {
namespace {

template <class T>
struct Unref {
  void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref<T>>;

// The format is told by the file's signature before any decoder sees it, so
// that no other of the toolkit's loaders runs on a page's bytes.
const char* format_of(std::span<const unsigned char> bytes) {
  static constexpr std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr std::array<unsigned char, 3> jpeg{0xff, 0xd8, 0xff};
  if (bytes.size() >= png.size() && std::equal(png.begin(), png.end(), bytes.begin())) return "png";
  if (bytes.size() >= jpeg.size() && std::equal(jpeg.begin(), jpeg.end(), bytes.begin()))
    return "jpeg";
  return nullptr;
}

// The refusal of a declared size, set when the loader has read the header.
struct SizeCheck {
  std::optional<base::Error> refused;
};

// Runs once the loader has read the header and before it allocates the
// picture: the check for JPEG files, and for any PNG file the loader reads
// differently from png_declared_size.
// Asking for a size of 0 x 0 makes the PNG and JPEG loaders stop with an
// error right there, so a file that claims a huge size costs nothing.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) noexcept {
  auto* check = static_cast<SizeCheck*>(data);
  check->refused = base::check_image_size(static_cast<std::uint64_t>(std::max(width, 0)),
                                          static_cast<std::uint64_t>(std::max(height, 0)));
  if (check->refused) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

base::Result<Image> decode_image(std::span<const unsigned char> bytes) {
  const char* format = format_of(bytes);
  if (format == nullptr) return base::fail("invalid image: only PNG and JPEG images are supported");
  // A PNG file's size is at a fixed place: refused before any loader exists,
  // even for a file that ends right after its header.
  if (const auto declared = base::png_declared_size(bytes))
    if (auto refused = base::check_image_size(declared->width, declared->height))
      return std::unexpected(*refused);
  GError* error = nullptr;
  Owned<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type(format, &error)};
  if (loader == nullptr) return base::fail("invalid image: " + glib_error(error).message);
  SizeCheck check;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  // Fed in pieces, so that nothing more reaches the loader once the header
  // has been refused, whatever the loader does with the request above.
  constexpr std::size_t piece = std::size_t{64} * 1024;
  bool written = true;
  for (std::size_t at = 0; written && !check.refused && at < bytes.size(); at += piece) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, length, &error) != FALSE;
  }
  // Closing is required even after a failed write; its own error then adds nothing.
  const bool closed =
      gdk_pixbuf_loader_close(loader.get(), written && !check.refused ? &error : nullptr) != FALSE;
  if (check.refused) {
    if (error != nullptr) g_error_free(error);
    return std::unexpected(*check.refused);
  }
  if (!written || !closed) return base::fail("invalid image: " + glib_error(error).message);
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return base::fail("invalid image: the image could not be decoded");
  // One layout for every source: 8 bits per channel with an alpha channel.
  Owned<GdkPixbuf> pixbuf{gdk_pixbuf_get_has_alpha(decoded)
                              ? GDK_PIXBUF(g_object_ref(decoded))
                              : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0)};
  loader.reset();
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
    return base::fail("invalid image: unsupported pixel layout");
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const std::size_t row = std::size_t{image.width} * 4;
  image.rgba.resize(row * image.height);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
  return image;
}

}  // namespace tevani::platform
