// Pictures that pages hand the shell for menus and tray icons: 8-bit RGBA
// pixels, row after row, and the decoding of PNG and JPEG files into them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace tevani::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes
};

// A PNG or JPEG file's first frame as RGBA. Any other format, or a file that
// does not decode, is an error with a printable message.
Result<Image> decode_image(std::span<const unsigned char> bytes);

}  // namespace tevani::platform
