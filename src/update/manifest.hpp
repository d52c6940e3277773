// The release manifest that the update feed serves: one release version and
// either one package for every machine or a package per platform key.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/rfc3339.hpp"
#include "base/semver.hpp"

namespace tevani::update {

struct PackageEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  base::Version version;  // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written, a valid RFC 3339 date-time
  // Per-platform manifest: every entry; a single-package manifest has none.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<PackageEntry> package;  // single-package manifest
};

// The manifest, or the reason it is refused.
base::Result<Manifest> read_manifest(const nlohmann::json& document);

// The package of the first candidate key the manifest answers for; a
// single-package manifest answers for every key.
std::optional<PackageEntry> choose_package(const Manifest& manifest,
                                           const std::vector<std::string>& candidates);

}  // namespace tevani::update
