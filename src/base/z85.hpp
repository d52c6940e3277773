// Z85: 4 bytes as 5 printable characters, safe in JSON strings, scripts and
// headers. Used for the bridge's invoke key.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tevani::base {

// Fails unless the input length is a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fails on a length that is not a multiple of 5, a character outside the
// alphabet, or a group worth more than 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace tevani::base
