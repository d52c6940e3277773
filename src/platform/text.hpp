// Small text edits shared by the modules that fill templates (the shell's own
// pages and the update feed address), and the wiping of secret text.
#pragma once

#include <string>
#include <string_view>

namespace tevani::platform {

// Replaces every occurrence of `from` in `text` with `to`, left to right.
// What is put in is not searched again, so a value that contains `from`
// cannot make the replacement run on forever.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Overwrites every byte of the text's buffer, its spare room included, in a
// way the compiler may not leave out, and empties it.
void wipe_text(std::string& text);

}  // namespace tevani::platform
