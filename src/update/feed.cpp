/*
 * Fills in the placeholders of a feed URL and names the manifest keys a build accepts. Version,
 * package kind and the fixed system and architecture names are the inputs. The same kind name goes
 * into the URL and into the lookup key, so a changed name alters both what the feed is asked and
 * what is looked up.
 */
#include "update/feed.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace tevani::update {

const char* package_kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::appimage:
      return "appimage";
    case PackageKind::deb:
      return "deb";
    case PackageKind::rpm:
      return "rpm";
    case PackageKind::unknown:
      break;
  }
  return "unknown";
}

std::string encode_version(const base::Version& version) {
  std::string out;
  for (char c : version.to_string()) {
    // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and print
    // wrong hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+')
      out += fmt::format("%{:02X}", byte);
    else
      out += c;
  }
  return out;
}

std::string expand_feed_url(std::string_view url, const base::Version& current, PackageKind kind) {
  std::string text(url);
  const std::string version = encode_version(current);
  const char* kind_name = package_kind_name(kind);
  // Each string holds the opening and closing marks, split at the bar: `{{arch}}` and
  // `%7B%7Barch%7D%7D` both become `x86_64`.
  for (const char* open_close : {"%7B%7B|%7D%7D", "{{|}}"}) {
    const std::string_view marks(open_close);
    const auto bar = marks.find('|');
    const std::string open(marks.substr(0, bar));
    const std::string close(marks.substr(bar + 1));
    base::replace_all(text, open + "current_version" + close, version);
    base::replace_all(text, open + "target" + close, operating_system);
    base::replace_all(text, open + "arch" + close, architecture);
    base::replace_all(text, open + "bundle_type" + close, kind_name);
  }
  return text;
}

std::vector<std::string> candidate_keys(PackageKind kind) {
  const std::string base = std::string(operating_system) + "-" + architecture;
  if (kind == PackageKind::unknown) return {base};
  // The specific key must lead, since choose_package stops at its first match.
  return {base + "-" + package_kind_name(kind), base};
}

std::string missing_platforms_message(const std::vector<std::string>& candidates) {
  std::string list = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i)
    list += (i ? ", \"" : "\"") + candidates[i] + "\"";
  list += "]";
  return "None of the fallback platforms `" + list +
         "` were found in the response `platforms` object";
}

}  // namespace tevani::update
