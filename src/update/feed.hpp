// The small rules of talking to the update feed: placeholder expansion in a
// feed URL, and the package keys a build looks for in a manifest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"

namespace tevani::update {

inline constexpr const char* operating_system = "linux";
inline constexpr const char* architecture = "x86_64";

// "appimage", "deb", "rpm" or "unknown".
enum class PackageKind { appimage, deb, rpm, unknown };
const char* package_kind_name(PackageKind kind);

// The version printed, with control characters, "+" and non-ASCII bytes
// percent-encoded (1.47.0+build.7 gives 1.47.0%2Bbuild.7).
std::string encode_version(const base::Version& version);

// Replaces the encoded placeholders first, then the plain ones.
std::string expand_feed_url(std::string_view url, const base::Version& current, PackageKind kind);

// "linux-x86_64-<kind>" then "linux-x86_64"; only the latter for an unknown kind.
std::vector<std::string> candidate_keys(PackageKind kind);

// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object"
std::string missing_platforms_message(const std::vector<std::string>& candidates);

}  // namespace tevani::update
