#include "bridge/invoke_key.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sodium.h>

#include "base/z85.hpp"

namespace tevani::bridge {

std::string new_invoke_key() {
  // A guessable key would let any page script call the shell: no fallback.
  if (sodium_init() < 0) {
    std::fputs("tevani: no secure random source for the invoke key\n", stderr);
    std::abort();
  }
  std::array<std::uint8_t, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  auto key = base::z85_encode(raw);
  sodium_memzero(raw.data(), raw.size());
  return std::move(key).value();  // 16 is a multiple of 4
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tevani::bridge
