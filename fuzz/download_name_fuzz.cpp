// Makes a download's destination from arbitrary suggested names and checks
// what every destination must be: one plain, visible, bounded file name in
// the download folder, whatever the page suggested.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/download_name.hpp"
#include "base/utf8.hpp"

namespace {

namespace base = tevani::base;

void check_name(const std::string& name) {
  if (name.empty() || name.size() > base::max_download_name_bytes) std::abort();
  if (name == "." || name == ".." || name.front() == '.' || name.front() == ' ' ||
      name.back() == '.' || name.back() == ' ')
    std::abort();
  if (!base::is_utf8(name)) std::abort();
  for (std::size_t at = 0; at < name.size();) {
    const auto unit = base::decode_utf8(name, at);
    const char32_t c = unit.code_point;
    if (c == '/' || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
        c == 0x200F || c == 0xFEFF)
      std::abort();
    at += unit.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte says how many candidates are taken, so the counter's
  // shortening runs too; the rest is the suggested name.
  const unsigned taken_count = size > 0 ? data[0] % 16 : 0;
  const std::string_view suggested = size > 0 ? input.substr(1) : input;

  check_name(base::safe_file_name(suggested));

  const std::filesystem::path folder = "/downloads";
  unsigned asked = 0;
  const auto destination = base::download_destination(
      folder, suggested, "https://example.org/file",
      [&](const std::filesystem::path&) { return asked++ < taken_count; });
  if (destination.parent_path() != folder) std::abort();
  check_name(destination.filename().string());
  return 0;
}
