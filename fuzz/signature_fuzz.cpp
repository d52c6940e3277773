// Input: a signature text checked against a fixed package and the project's
// public key, and the same bytes read as a public-key text. Beyond not
// crashing: every failure has a message, and nothing made of these bytes
// verifies against a key whose holder did not sign it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/signature.hpp"

namespace {

// The project's public key (base64 of the public-key file).
constexpr std::string_view project_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzU4NDg0RjZFODRBMDNFQQpSV1RxQTBybzlvU0V4VT"
    "RFNU9NUVlsV3g0MStQQTdsUTFYb1dSc24xZENiTlF1cTFycThaYjFkZwo=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint8_t package[] = {'t', 'e', 'v', 'a', 'n', 'i'};
  auto as_signature = tevani::update::verify_signature(package, input, project_key);
  // Only the holder of the project's secret key can make this pass.
  if (as_signature || as_signature.error().message.empty()) std::abort();
  auto as_key = tevani::update::verify_signature(package, project_key, input);
  if (as_key || as_key.error().message.empty()) std::abort();
  return 0;
}
