/*
 * Checks the size limits for pictures, the RGBA byte count and the decoder that must respect them.
 * The limits are first tested as plain arithmetic, including products that overflow 64 bits. Small
 * writers then build PNG and JPEG bytes in memory, so a header can declare a huge picture without
 * any pixels behind it. Decoding must refuse such a header with the size error and still accept
 * pictures at the longest allowed side.
 */
#include "platform/image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tevani::platform {
namespace {

using Bytes = std::vector<unsigned char>;

// Two limits hold together: 16384 for a side and 8192 * 8192 = 67108864 for the pixels. 16384 x
// 4096 meets both exactly, and one more row breaks the second.
TEST(CheckImageSize, BoundsEachSideAndThePixelCount) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t width;
    std::uint64_t height;
    bool accepted;
  };
  // In 64 bits, 2^32 * 2^32 wraps to 0 and `most` * `most` wraps to 1, so a test of the product
  // alone would let both through.
  const Case cases[] = {
      {0, 0, true},
      {1, 1, true},
      {16384, 1, true},
      {16385, 1, false},
      {1, 16385, false},
      {8192, 8192, true},  // 64 Mpx
      {8192, 8193, false},
      {16384, 4096, true},
      {16384, 4097, false},
      {30000, 30000, false},
      // Sizes whose products wrap around are still refused.
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, false},
      {most, 2, false},
      {most, most, false},
  };
  for (const auto& c : cases) {
    // The result holds an error when the size is refused and is empty when it is accepted, hence
    // the negation below.
    auto refused = base::check_image_size(c.width, c.height);
    EXPECT_EQ(!refused, c.accepted) << c.width << " x " << c.height;
    if (refused) {
      const std::string start = "image too large: " + std::to_string(c.width) + " x " +
                                std::to_string(c.height) + " pixels";
      EXPECT_TRUE(refused->message.starts_with(start)) << refused->message;
    }
  }
}

TEST(RgbaByteCount, IsNothingWhenTheProductOverflows) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t width;
    std::uint64_t height;
    std::optional<std::size_t> expected;
  };
  // A zero side gives a count of 0, not "nothing", even beside the largest value. 2^30 x 2^30 x 4
  // is 2^62 and still fits.
  const Case cases[] = {
      {2, 1, 8},
      {0, most, 0},
      {most, 0, 0},
      {std::uint64_t{1} << 30, std::uint64_t{1} << 30, std::size_t{1} << 62},
      // 2^31 x 2^31 x 4 is 2^64, which wraps to 0 and would match an empty array.
      {std::uint64_t{1} << 31, std::uint64_t{1} << 31, std::nullopt},
      {std::uint64_t{1} << 62, 1, std::nullopt},
      {1, std::uint64_t{1} << 62, std::nullopt},
      {most, 1, std::nullopt},
      {most, most, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::rgba_byte_count(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

// --- files written here, byte by byte ---------------------------------------

std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  // PNG's CRC starts with all bits set and is inverted at the end; a reader that checks it would
  // reject a chunk without either step.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise, so
    // the polynomial is applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Highest byte first, as PNG stores its numbers and zlib its checksum.
void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32(png, start));
}

// An 8-bit grey PNG of this size; its pixels, all black, only when `rows` is
// set (a zlib stream of stored blocks), else the header alone.
Bytes png(std::uint32_t width, std::uint32_t height, bool rows) {
  Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // depth, grey, deflate, filter, no interlace
  chunk(file, "IHDR", header);
  if (rows) {
    // A 3 x 2 picture gives 2 * (1 + 3) = 8 zero bytes. The product is made in size_t to keep
    // large sizes from wrapping in 32 bits.
    const Bytes raw(std::size_t{height} * (1 + width), 0);  // filter byte + pixels per row
    Bytes z{0x78, 0x01};
    for (std::size_t at = 0; at < raw.size();) {
      // A stored block keeps its length in 16 bits, so longer data must be split.
      const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
      // The lowest bit marks the last block; the zero bits above it mean "stored".
      z.push_back(at + length == raw.size() ? 1 : 0);
      // Lowest byte first here, unlike put32, and followed by the inverted length that deflate
      // requires.
      z.push_back(static_cast<unsigned char>(length));
      z.push_back(static_cast<unsigned char>(length >> 8));
      z.push_back(static_cast<unsigned char>(~length));
      z.push_back(static_cast<unsigned char>(~length >> 8));
      z.insert(z.end(), raw.begin() + static_cast<long>(at),
               raw.begin() + static_cast<long>(at + length));
      at += length;
    }
    std::uint32_t a = 1, b = 0;  // Adler-32 of the raw rows
    // `b` must add the already updated `a`. For 8 zero bytes `a` stays 1 and `b` reaches 8.
    for (unsigned char byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    put32(z, (b << 16) | a);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
  }
  return file;
}

// The start of a baseline JPEG up to its scan: enough for a reader to know the size.
Bytes jpeg_header(std::uint16_t width, std::uint16_t height) {
  const auto hi = [](std::uint16_t v) { return static_cast<unsigned char>(v >> 8); };
  const auto lo = [](std::uint16_t v) { return static_cast<unsigned char>(v); };
  // The frame gives the height before the width. The segment lengths 11 and 8 include their own
  // two bytes but not the marker.
  return {0xFF, 0xD8,                                                             // start of image
          0xFF, 0xC0, 0,    11, 8, hi(height), lo(height), hi(width), lo(width),  // frame: 8 bits
          1,    1,    0x11, 0,                                                    // one component
          0xFF, 0xDA, 0,    8,  1, 1,          0x00,       0,         63,        0};  // scan
}

// 9000 x 8000 keeps both sides under 16384, but its 72000000 pixels exceed the count, so that row
// tests the second limit alone.
TEST(DecodeImage, RefusesADeclaredSizeBeyondTheBoundsFromTheHeader) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"png 30000 x 30000", png(30000, 30000, false)},
      {"png 30000 x 30000 with a pixel chunk following",
       [] {
         Bytes file = png(30000, 30000, false);
         const Bytes rest = png(1, 1, true);
         // Skips 33 bytes: the signature's 8 and the header chunk's 25 (length 4, type 4, data 13,
         // CRC 4).
         file.insert(file.end(), rest.begin() + 33, rest.end());  // its IDAT and IEND
         return file;
       }()},
      {"png wider than a side may be", png(16385, 1, false)},
      {"png taller than a side may be", png(1, 16385, false)},
      {"png over the pixel count", png(9000, 8000, false)},
      {"jpeg 30000 x 30000", jpeg_header(30000, 30000)},
  };
  for (const auto& c : cases) {
    auto decoded = decode_image(c.file);
    // A decoder failure for another reason must not pass, so the start of the message is checked
    // next.
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_TRUE(decoded.error().message.starts_with("image too large: "))
        << c.name << ": " << decoded.error().message;
  }
}

TEST(DecodeImage, DecodesPicturesWithinTheBounds) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
  };
  for (const Case c : {Case{3, 2}, Case{16384, 1}, Case{1, 16384}}) {
    auto decoded = decode_image(png(c.width, c.height, true));
    ASSERT_TRUE(decoded) << c.width << " x " << c.height << ": " << decoded.error().message;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    // Must hold before the next line, which reads the first four bytes.
    ASSERT_EQ(decoded->rgba.size(), std::size_t{c.width} * c.height * 4);
    // Grey 0 becomes three zero bytes, and alpha is 255 because the file has no transparency.
    EXPECT_EQ((Bytes(decoded->rgba.begin(), decoded->rgba.begin() + 4)), (Bytes{0, 0, 0, 255}));
  }
}

}  // namespace
}  // namespace tevani::platform
