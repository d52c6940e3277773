#include "update/package_kind.hpp"

#include <cstring>

#include "tevani/build_settings.hpp"

namespace tevani::update {
namespace {

// Room for the longest kind; the packaging step writes in place, so the
// array must stay in the file as it is, and be read, not folded away.
constexpr std::size_t marker_size = 48;

struct Marker {
  char text[marker_size];
};

constexpr Marker make_marker() {
  Marker marker{};
  std::size_t at = 0;
  for (char c : package_kind_marker) marker.text[at++] = c;
  for (const char* kind = build::package_kind; *kind != '\0' && at + 1 < marker_size; ++kind)
    marker.text[at++] = *kind;
  return marker;
}

[[gnu::used]] volatile const Marker stored_marker = make_marker();

}  // namespace

PackageKind package_kind_from(std::string_view name) {
  if (name == "appimage") return PackageKind::appimage;
  if (name == "deb") return PackageKind::deb;
  if (name == "rpm") return PackageKind::rpm;
  return PackageKind::unknown;
}

PackageKind packaged_kind() {
  char copy[marker_size];
  for (std::size_t i = 0; i < marker_size; ++i) copy[i] = stored_marker.text[i];
  copy[marker_size - 1] = '\0';
  std::string_view text(copy);
  if (!text.starts_with(package_kind_marker)) return PackageKind::unknown;
  return package_kind_from(text.substr(package_kind_marker.size()));
}

}  // namespace tevani::update
