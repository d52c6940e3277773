// Checking a downloaded package against its signature and the public key
// built into the shell. Signatures are Ed25519, over the package or over its
// BLAKE2b-512 digest, with a second signature binding a trusted comment.
// The checks run in a fixed order and stop at the first failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace tevani::update {

// Both texts are standard base64 of the signature file and the public-key file.
// Fails with the message of the first check that failed.
base::Result<void> verify_signature(std::span<const std::uint8_t> package,
                                    std::string_view signature_text,
                                    std::string_view public_key_text);

}  // namespace tevani::update
