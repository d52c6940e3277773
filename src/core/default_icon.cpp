#include "core/default_icon.hpp"

#include <array>
#include <cstddef>

namespace tevani::core {
namespace {

constexpr int size = 32;
using Pixels = std::array<unsigned char, std::size_t{size} * size * 4>;

// A rounded indigo tile with a white "T" whose stem ends in a nib: drawn by
// code at compile time, so the artwork is ours and stored already decoded.
constexpr bool inside_tile(int x, int y) {
  constexpr int radius = 7;
  const int cx = x < radius ? radius : (x > size - 1 - radius ? size - 1 - radius : x);
  const int cy = y < radius ? radius : (y > size - 1 - radius ? size - 1 - radius : y);
  const int dx = x - cx;
  const int dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

constexpr bool inside_letter(int x, int y) {
  const bool bar = y >= 7 && y <= 11 && x >= 7 && x <= 24;
  const bool stem = y >= 7 && y <= 21 && x >= 14 && x <= 17;
  // The nib narrows the stem to a point below it.
  const int depth = y - 22;
  const bool nib = depth >= 0 && depth <= 3 && x >= 14 + depth / 2 && x <= 17 - depth / 2;
  return bar || stem || nib;
}

constexpr Pixels draw() {
  Pixels pixels{};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)) * 4;
      if (!inside_tile(x, y)) continue;  // transparent corners
      const bool letter = inside_letter(x, y);
      pixels[at + 0] = letter ? 0xFF : 0x4F;
      pixels[at + 1] = letter ? 0xFF : 0x46;
      pixels[at + 2] = letter ? 0xFF : 0xE5;
      pixels[at + 3] = 0xFF;
    }
  }
  return pixels;
}

constexpr Pixels icon_pixels = draw();
static_assert(icon_pixels.size() == 4096);

}  // namespace

platform::RgbaImage default_icon() { return {size, size, icon_pixels.data()}; }

}  // namespace tevani::core
