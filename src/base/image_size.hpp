// The bounds on pictures that pages hand the shell, checked from what a file
// declares before anything is decoded: no page can make the shell allocate
// gigabytes for one picture, be it by a declared size or by a small file
// that claims a huge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/error.hpp"

namespace tevani::base {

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

}  // namespace tevani::base
