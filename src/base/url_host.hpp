// Host parsing for the URL parser: domains through UTS #46 (ICU), IPv4 in
// all its forms, IPv6 and opaque hosts; not for other code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevani::base::url_host {

// The serialised host, or nothing when the input is not a valid host.
std::optional<std::string> parse_host(std::string_view in, bool is_opaque);

}  // namespace tevani::base::url_host
