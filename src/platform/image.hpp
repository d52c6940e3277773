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

#include "base/error.hpp"
#include "base/image_size.hpp"

namespace tevani::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes
};

// A PNG or JPEG file's first frame as RGBA. Any other format, a declared size
// beyond the bounds (refused from the file's header, before any pixel is
// decoded or allocated), or a file that does not decode, is an error with a
// printable message.
base::Result<Image> decode_image(std::span<const unsigned char> bytes);

}  // namespace tevani::platform
