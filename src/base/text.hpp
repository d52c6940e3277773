// Small text edits shared by the modules that fill templates (the shell's own
// pages and the update feed address), the wiping of secret text, and the
// escaping of outside text before it goes into a diagnostic line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tevani::base {

// Replaces every occurrence of `from` in `text` with `to`, left to right.
// What is put in is not searched again, so a value that contains `from`
// cannot make the replacement run on forever.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Overwrites every byte of the text's buffer, its spare room included, in a
// way the compiler may not leave out, and empties it.
void wipe_text(std::string& text);

// Outside text (a command name, a URL, a file name from a page) made safe for
// one line of standard error: control characters (C0, DEL and C1), invisible
// direction and format marks, line and paragraph separators, bytes that are
// not UTF-8 and the backslash itself are written as escapes ("\\n", "\\x1b",
// "\\u{202e}", "\\\\"), so a page can neither end the line, colour the
// terminal nor reorder what the reader sees. Other text is kept as it is.
std::string printable(std::string_view text);

// The escaping that printable() and other quoted texts share: a byte that is
// not UTF-8 as "\\xNN", the backslash, line feed, carriage return and tab as
// "\\\\", "\\n", "\\r", "\\t". Every other character is offered to
// `escape`, which appends its escape and returns true, or returns false to
// keep it as it is.
using CharacterEscape = std::function<bool(std::string& out, char32_t c)>;
std::string escaped(std::string_view text, const CharacterEscape& escape);

// Appends one escape, written with the printf format and the value.
void append_escape(std::string& out, const char* format, unsigned value);

}  // namespace tevani::base
