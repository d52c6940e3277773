// Input: a release manifest as the feed would serve it. Beyond not crashing:
// a refusal gives a reason; an accepted manifest's version prints back to a
// text that parses to the same version, and has exactly one shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  auto manifest = tevani::update::read_manifest(document);
  if (!manifest) {
    if (manifest.error().message.empty()) std::abort();
    return 0;
  }
  if (manifest->platforms.has_value() == manifest->package.has_value()) std::abort();
  auto again = tevani::base::parse_version(manifest->version.to_string());
  if (!again || !(*again == manifest->version)) std::abort();
  (void)tevani::update::choose_package(*manifest, {"linux-x86_64-appimage", "linux-x86_64"});
  return 0;
}
