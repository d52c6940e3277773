// Input: a pattern, a newline, then a URL. Parses the pattern and matches the
// URL against it, and runs both through the label glob as well. Beyond not
// crashing: every refusal gives a reason, and when the URL has a network
// origin, that origin written as a grant pattern ("origin/*", pattern syntax
// escaped) parses and accepts the URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/label_glob.hpp"
#include "base/url.hpp"
#include "base/url_pattern.hpp"

namespace {

using tevani::base::Url;
using tevani::base::UrlPattern;

std::string escape_pattern_syntax(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (std::string_view(":*+?{}()\\").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

void check_own_origin(const Url& url) {
  const auto& scheme = url.scheme();
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp")
    return;
  const auto pattern = UrlPattern::parse(escape_pattern_syntax(url.origin()) + "/*");
  if (!pattern || !pattern->matches(url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view url =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const auto parsed = UrlPattern::parse(pattern);
  if (parsed) {
    (void)parsed->matches(url);
  } else if (parsed.error().message.empty()) {
    std::abort();
  }
  if (const auto parsed_url = Url::parse(url)) check_own_origin(*parsed_url);
  (void)tevani::base::glob_match(pattern, url);
  return 0;
}
