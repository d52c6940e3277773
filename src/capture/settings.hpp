// The user's settings.json, of which the shell reads one member: the
// capture shortcut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tevani::capture {

// The "captureShortcut" string of the top-level object in the file's bytes,
// trimmed of Unicode white space. Nothing when the bytes are not UTF-8 or not
// one JSON value (a leading byte-order mark counts as not JSON), when the
// value is not an object, when the member is absent or not a string, or when
// the string is empty after trimming. Never an error: a bad file only means
// the default shortcut.
std::optional<std::string> configured_shortcut(std::string_view file_bytes);

}  // namespace tevani::capture
