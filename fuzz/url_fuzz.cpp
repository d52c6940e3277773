// Parses arbitrary bytes, alone and against a few bases, and checks that the
// serialisation parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace {

using tevani::base::Url;

void check_stable(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again || again->href() != url.href() || !(*again == url)) std::abort();
  // Everything but the space an opaque path may keep is percent-encoded.
  for (char ch : url.href()) {
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
      std::abort();
  }
}

const Url& base(int which) {
  static const Url bases[] = {
      *Url::parse("http://user:pass@example.org:81/a/b?q#f"),
      *Url::parse("file:///C:/dir/file"),
      *Url::parse("sc://host/a/b"),
      *Url::parse("sc:opaque"),
  };
  return bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the base (or none) so one corpus covers relative parsing too.
  if (size == 0) return 0;
  const int which = data[0] % 5;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto url = Url::parse(input, which < 4 ? &base(which) : nullptr);
  if (url) {
    check_stable(*url);
    (void)url->origin();
  }
  (void)tevani::base::percent_decode(input);
  return 0;
}
