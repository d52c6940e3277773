/*
 * Compares the marked name byte for byte with three lower-case names, so "DEB" or an empty name
 * falls through to unknown.
 */
#include "update/package_kind.hpp"

#include "core/config.hpp"

namespace tevani::update {

PackageKind packaged_kind() { return package_kind_from(core::marked_package_kind()); }

PackageKind package_kind_from(std::string_view name) {
  if (name == "appimage") return PackageKind::appimage;
  if (name == "deb") return PackageKind::deb;
  if (name == "rpm") return PackageKind::rpm;
  return PackageKind::unknown;
}

}  // namespace tevani::update
