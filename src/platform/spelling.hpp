// What the desktop's spell-checking library can check.
#pragma once

#include <string>
#include <vector>

namespace tevani::platform {

// Whether a dictionary for the tag ("en_US", "de") is installed.
bool has_spelling_dictionary(const std::string& tag);

}  // namespace tevani::platform
