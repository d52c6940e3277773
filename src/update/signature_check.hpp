// The signature check itself, with the failure as a plain message; see
// signature.hpp for what it checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tevani::update {

// Empty when the package carries a valid signature by the key; otherwise
// the message of the first check that failed.
std::optional<std::string> signature_problem(std::span<const std::uint8_t> package,
                                             std::string_view signature_text,
                                             std::string_view public_key_text);

}  // namespace tevani::update
