// How this copy of the program was packaged: the kind its executable is
// marked with (see core::marked_package_kind); any other name is unknown.
#pragma once

#include <string_view>

#include "update/feed.hpp"

namespace tevani::update {

PackageKind packaged_kind();
PackageKind package_kind_from(std::string_view name);

}  // namespace tevani::update
