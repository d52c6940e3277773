#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevani::base {

class UrlParser;

// A parsed URL, as the WHATWG URL Standard defines parsing and serialisation.
class Url {
 public:
  // Parses input against an optional base; nullopt is the standard's "failure".
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  const std::string& href() const;    // the serialisation
  const std::string& scheme() const;  // lower case, without ':'
  const std::string& username() const;
  const std::string& password() const;
  // Serialised host: domains lower-case and in ASCII (UTS #46 non-transitional through ICU,
  // as browsers process them), IPv4 dotted, IPv6 in brackets.
  // nullopt when the URL has no host (mailto:, data:), "" for an empty host (file:///x).
  const std::optional<std::string>& host() const;
  std::optional<std::uint16_t> port() const;    // nullopt when absent or the scheme's default
  std::string pathname() const;                 // serialised path (opaque paths as is)
  std::optional<std::string> query() const;     // without '?', nullopt when null
  std::optional<std::string> fragment() const;  // without '#'
  bool is_special() const;
  bool has_opaque_path() const;
  std::string origin() const;  // ASCII serialisation of the origin; "null" for opaque origins
  bool operator==(const Url&) const = default;

 private:
  friend class UrlParser;
  std::string serialize() const;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_ = false;
  std::string opaque_path_;        // used when opaque_
  std::vector<std::string> path_;  // segments, used otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Percent-decodes bytes ("%41" -> "A"); invalid escapes stay as they are.
std::string percent_decode(std::string_view);

}  // namespace tevani::base
