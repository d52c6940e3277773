// How this copy of the program was packaged. The build writes a default into
// a fixed marker in the executable; a packaging step overwrites the kind in
// the installed file, and the program reads it back at run time.
#pragma once

#include <string_view>

#include "update/feed.hpp"

namespace tevani::update {

// The text the packaging step looks for; the kind follows it, NUL-terminated.
inline constexpr std::string_view package_kind_marker = "TEVANI-PACKAGE-KIND:";

PackageKind packaged_kind();
PackageKind package_kind_from(std::string_view name);

}  // namespace tevani::update
