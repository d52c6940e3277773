// Pictures that pages hand the shell for menus and tray icons: 8-bit RGBA
// pixels, row after row, and the decoding of PNG and JPEG files into them.
// Sizes are bounded, so that no page can make the shell allocate gigabytes
// for one picture, be it by a declared size or by a small file that claims
// a huge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace tevani::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes
};

// The largest picture the shell takes: 16384 pixels on a side and 8192 x 8192
// (64 Mpx, 256 MB of RGBA) in all.
inline constexpr std::uint64_t max_image_side = 16384;
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{8192} * 8192;

// Nothing for a size within those bounds, else the printable refusal.
std::optional<Error> check_image_size(std::uint64_t width, std::uint64_t height);

// width * height * 4, or nothing when the product does not fit in a size_t.
std::optional<std::size_t> rgba_byte_count(std::uint64_t width, std::uint64_t height);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG file declares in its header (the IHDR chunk, always first),
// or nothing when the bytes do not start like a PNG file.
std::optional<ImageSize> png_declared_size(std::span<const unsigned char> bytes);

// A PNG or JPEG file's first frame as RGBA. Any other format, a declared size
// beyond the bounds (refused from the file's header, before any pixel is
// decoded or allocated), or a file that does not decode, is an error with a
// printable message.
Result<Image> decode_image(std::span<const unsigned char> bytes);

}  // namespace tevani::platform
