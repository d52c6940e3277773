/*
 * Judges picture dimensions with integer arithmetic alone, before any pixels exist.
 * png_declared_size reads them from the first 24 bytes of a file; the other two functions order
 * their tests so that no product wraps around.
 */
#include "base/image_size.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace tevani::base {

std::optional<Error> check_image_size(std::uint64_t width, std::uint64_t height) {
  // Each side is checked before the product, which then cannot overflow.
  if (width <= max_image_side && height <= max_image_side && width * height <= max_image_pixels)
    return std::nullopt;
  return Error{"image too large: " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels (at most " + std::to_string(max_image_side) + " on a side and " +
               std::to_string(max_image_pixels) + " in all)"};
}

std::optional<std::size_t> rgba_byte_count(std::uint64_t width, std::uint64_t height) {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  if (width == 0 || height == 0) return std::size_t{0};
  // Dividing keeps the test itself from overflowing. The first half ensures that width * 4 fits
  // before the second half divides by it, and the zero case above keeps that divisor from being
  // zero.
  if (width > most / 4 || height > most / (width * 4)) return std::nullopt;
  return static_cast<std::size_t>(width * height * 4);
}

std::optional<ImageSize> png_declared_size(std::span<const unsigned char> bytes) {
  // Signature, then the first chunk's length (13) and type, then the size.
  static constexpr std::array<unsigned char, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (bytes.size() < start.size() + 8 || !std::equal(start.begin(), start.end(), bytes.begin()))
    return std::nullopt;
  // PNG stores integers highest byte first: 00 00 01 00 reads as 256.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
  };
  return ImageSize{be32(16), be32(20)};
}

}  // namespace tevani::base
