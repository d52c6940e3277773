#include "base/z85.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tevani::base {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Z85, EncodesAndDecodesBothWays) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      // The reference vector of the encoding's definition.
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // the largest group
      {{1, 2, 3, 4, 5, 6, 7, 8}, "0rJua1Qkhq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto text = z85_encode(c.bytes);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, c.text);
    const auto bytes = z85_decode(c.text);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(Z85, RefusesInputOfTheWrongLength) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 7u}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(z85_encode(Bytes(size, 0x41)));
  }
}

TEST(Z85, RefusesTextThatIsNotZ85) {
  const char* cases[] = {
      "0000",         // short group
      "000000",       // one group and a bit
      "0000 ",        // space is outside the alphabet
      "HelloWorl\"",  // so are quotes,
      "Hello,orld",   // commas,
      "Hel~oWorld",   // tildes
      "%nSc1",        // 2^32: one past the largest group
      "#####",        // 85^5 - 1
      "00000#####",   // a bad group after a good one
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(z85_decode(text));
  }
}

}  // namespace
}  // namespace tevani::base
