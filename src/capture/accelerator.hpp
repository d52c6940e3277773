// The capture shortcut as the user writes it ("CommandOrControl+Shift+Space",
// "ctrl + alt + n", "F9"), read into the modifier mask and key symbol that the
// X11 grab needs. Pure text handling, also built by the fuzz targets.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tevani::capture {

// The bits of the X11 modifier state (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
enum Modifier : unsigned { shift = 1, control = 4, alt = 8, super = 64 };

struct Accelerator {
  unsigned modifiers = 0;  // Modifier bits
  std::string key;         // one canonical name per key: "A", "0", "F12", "SPACE", "UP", "COMMA"
  std::string keysym;      // the X11 key symbol name: "a", "F12", "space", "Up", "comma"

  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator:
// - Text without "+" is one key name, taken as written (not trimmed), so
//   " F12" and a lone "Ctrl" are refused.
// - Otherwise the text splits at every "+" (the plus key cannot be named);
//   each part is trimmed of Unicode white space and must be non-empty;
//   modifier words come first, then exactly one key name, last.
// Names are matched case-insensitively after Unicode upper-casing. The few
// non-ASCII letters whose upper case is plain ASCII count as that ASCII
// ("ı" is I, "ſ" is S, "ﬆ" is ST), so "Ctrl+ı" is Control+I; every other
// non-ASCII character makes a name unknown.
base::Result<Accelerator> parse_accelerator(std::string_view text);

// The accelerator in the notation of the desktop's shortcut portal: the
// modifiers CTRL, ALT, SHIFT and LOGO in that order, then the key symbol,
// joined by "+" ("CTRL+SHIFT+space", "LOGO+n", "F9").
std::string portal_trigger(const Accelerator& accelerator);

// The text in double quotes, for messages. Backslash escapes: \" \\ \n \r \t,
// \u{hex} (lowercase, no padding: \u{1b}) for every other control character
// (U+0000-U+001F, U+007F-U+009F), and \xNN for each byte that is not UTF-8.
// Everything else is copied as is.
std::string quote(std::string_view text);

// The text without leading and trailing Unicode White_Space code points.
std::string_view trim_white_space(std::string_view text);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points beyond U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace tevani::capture
