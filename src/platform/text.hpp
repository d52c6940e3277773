// Small text edits shared by the modules that fill templates: the shell's own
// pages and the update feed address.
#pragma once

#include <string>
#include <string_view>

namespace tevani::platform {

// Replaces every occurrence of `from` in `text` with `to`, left to right.
// What is put in is not searched again, so a value that contains `from`
// cannot make the replacement run on forever.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace tevani::platform
