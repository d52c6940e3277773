// The inputs that the differential test runs through our URL parser and
// through Node's, in two tables: the parser's states, and the hosts.
#pragma once

#include <string_view>
#include <vector>

namespace tevani::base::url_diff {

struct Case {
  std::string_view input;
  const char* base = nullptr;
};

inline constexpr const char* kHttpBase = "http://example.org/foo/bar";
inline constexpr const char* kFileBase = "file:///tmp/mock/path";

// Inputs chosen to reach every state of the parser: whitespace, schemes,
// userinfo, ports, relative references, paths, queries, fragments, file URLs
// and origins.
const std::vector<Case>& parser_cases();
// The edges of each host kind: domains through UTS #46, opaque hosts, IPv4
// and IPv6.
const std::vector<Case>& host_cases();

}  // namespace tevani::base::url_diff
