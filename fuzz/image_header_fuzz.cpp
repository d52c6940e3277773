// Reads the size a PNG file declares from arbitrary bytes and checks the
// size bounds and the RGBA byte count on whatever comes out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

#include "base/image_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace base = tevani::base;
  const std::span<const unsigned char> bytes(data, size);
  if (const auto declared = base::png_declared_size(bytes)) {
    const bool within = !base::check_image_size(declared->width, declared->height);
    if (within &&
        (declared->width > base::max_image_side || declared->height > base::max_image_side ||
         std::uint64_t{declared->width} * declared->height > base::max_image_pixels))
      std::abort();
    // The exact byte count, which may not fit in a size_t: then there is none.
    const auto exact = static_cast<unsigned __int128>(declared->width) * declared->height * 4;
    const auto count = base::rgba_byte_count(declared->width, declared->height);
    if (exact > std::numeric_limits<std::size_t>::max() ? count.has_value() : count != exact)
      std::abort();
  }
  return 0;
}
