/*
 * Converts between bytes and Z85 text, group by group, treating each group as one big-endian
 * 32-bit number written in base 85. Both directions draw on one alphabet: the encoder indexes it,
 * and the decoder uses a reverse table built from it at compile time. Neither pads, so a length
 * that does not fill whole groups is refused.
 */
#include "base/z85.hpp"

#include <array>
#include <cstddef>

namespace tevani::base {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Character -> digit, -1 for characters outside the alphabet.
constexpr std::array<int, 256> kDigits = [] {
  std::array<int, 256> digits{};
  digits.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    digits[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return digits;
}();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("Z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                          std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // Remainders come out lowest digit first, so the group is filled from its end. Bytes 0, 0, 0,
    // 86 give 86 = 1 * 85 + 1, hence "00011".
    for (std::size_t k = group.size(); k-- > 0;) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length must be a multiple of 5");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Needs 64 bits: five digits reach 4437053124, which would wrap in 32 bits and slip past the
    // range check.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = kDigits[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return fail("invalid Z85 character at offset " + std::to_string(i + k));
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // "#####" is 85^5 - 1, more than four bytes hold.
    if (value > 0xFFFFFFFFu)
      return fail("Z85 group at offset " + std::to_string(i) + " exceeds 32 bits");
    // `shift` must be signed, since the loop ends when it drops to -8.
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return out;
}

}  // namespace tevani::base
