/*
 * Parses shortcut texts such as "Ctrl+Shift+KeyA" into modifier bits, a canonical key name and a
 * keysym name, and writes the result as a trigger string. parse_accelerator splits at '+', trims
 * and upper-cases each part, and tries it first as a modifier and then as a key. find_key tests
 * the regular patterns (letters, digits, function and number-pad keys) before it searches
 * kNamedKeys. The lookups compare exactly, so they depend on upper_case having run. Error messages
 * show the user's text through quote().
 */
#include "capture/accelerator.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tevani::capture {
namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Upper case, for matching against ASCII names only: ASCII letters, plus the
// code points whose full upper case is pure ASCII. Any other non-ASCII code
// point upper-cases to non-ASCII text, so it is copied unchanged: it can
// match no name either way.
std::string upper_case(std::string_view text) {
  struct Special {
    char32_t code_point;
    std::string_view upper;
  };
  static constexpr std::array<Special, 10> specials{{
      {0x00DF, "SS"},  // sharp s
      {0x0131, "I"},   // dotless i
      {0x017F, "S"},   // long s
      {0xFB00, "FF"},  // the Latin ligatures
      {0xFB01, "FI"},
      {0xFB02, "FL"},
      {0xFB03, "FFI"},
      {0xFB04, "FFL"},
      {0xFB05, "ST"},
      {0xFB06, "ST"},
  }};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The loop advances by d.length, so it relies on decode_utf8 reporting at least one byte for
    // invalid input too.
    const auto d = base::decode_utf8(text, i);
    const std::string_view raw = text.substr(i, d.length);
    i += d.length;
    if (d.valid && d.code_point >= 'a' && d.code_point <= 'z') {
      out += static_cast<char>(d.code_point - 'a' + 'A');
      continue;
    }
    // Invalid bytes keep this raw copy and so match no name. With a long s, "pauſe" becomes
    // "PAUSE".
    std::string_view replacement = raw;
    for (const auto& special : specials) {
      if (d.valid && special.code_point == d.code_point) replacement = special.upper;
    }
    out += replacement;
  }
  return out;
}

// ---- Names -----------------------------------------------------------------

struct Key {
  // The canonical spelling, so that synonyms compare equal: "Esc" and "Escape" both give "ESC".
  std::string name;
  // An X11 keysym name. These are case-sensitive, so the letter A is stored as "a" here but as "A"
  // in `name`.
  std::string keysym;
};

// Space-separated synonyms, the first being the canonical name.
struct NamedKey {
  std::string_view names;
  std::string_view keysym;
};

// Names must be upper case and separated by single spaces, because has_name compares whole words
// exactly.
constexpr NamedKey kNamedKeys[] = {
    {"BACKSPACE", "BackSpace"},
    {"TAB", "Tab"},
    {"ENTER", "Return"},
    {"SPACE", "space"},
    {"DELETE", "Delete"},
    {"INSERT", "Insert"},
    {"HOME", "Home"},
    {"END", "End"},
    {"PAGEUP", "Page_Up"},
    {"PAGEDOWN", "Page_Down"},
    {"UP ARROWUP", "Up"},
    {"DOWN ARROWDOWN", "Down"},
    {"LEFT ARROWLEFT", "Left"},
    {"RIGHT ARROWRIGHT", "Right"},
    {"ESC ESCAPE", "Escape"},
    {"PRINTSCREEN", "Print"},
    {"SCROLLLOCK", "Scroll_Lock"},
    {"PAUSE PAUSEBREAK", "Pause"},
    {"CAPSLOCK", "Caps_Lock"},
    {"NUMLOCK", "Num_Lock"},
    {"NUMADD NUMPADADD NUMPLUS NUMPADPLUS", "KP_Add"},
    {"NUMSUBTRACT NUMPADSUBTRACT", "KP_Subtract"},
    {"NUMMULTIPLY NUMPADMULTIPLY", "KP_Multiply"},
    {"NUMDIVIDE NUMPADDIVIDE", "KP_Divide"},
    {"NUMDECIMAL NUMPADDECIMAL", "KP_Decimal"},
    {"NUMENTER NUMPADENTER", "KP_Enter"},
    {"NUMEQUAL NUMPADEQUAL", "KP_Equal"},
    {"VOLUMEUP AUDIOVOLUMEUP", "XF86AudioRaiseVolume"},
    {"VOLUMEDOWN AUDIOVOLUMEDOWN", "XF86AudioLowerVolume"},
    {"VOLUMEMUTE AUDIOVOLUMEMUTE", "XF86AudioMute"},
    {"MEDIAPLAY", "XF86AudioPlay"},
    {"MEDIAPAUSE", "XF86AudioPause"},
    // Keyboards have one play/pause key, and it sends the play symbol.
    {"MEDIAPLAYPAUSE", "XF86AudioPlay"},
    {"MEDIASTOP", "XF86AudioStop"},
    {"MEDIATRACKNEXT", "XF86AudioNext"},
    {"MEDIATRACKPREV MEDIATRACKPREVIOUS", "XF86AudioPrev"},
    // Punctuation: by name here, by character below.
    {"BACKQUOTE", "grave"},
    {"BACKSLASH", "backslash"},
    {"BRACKETLEFT", "bracketleft"},
    {"BRACKETRIGHT", "bracketright"},
    {"COMMA", "comma"},
    {"MINUS", "minus"},
    {"PERIOD", "period"},
    {"QUOTE", "apostrophe"},
    {"SEMICOLON", "semicolon"},
    {"SLASH", "slash"},
    {"EQUAL", "equal"},
};

// Punctuation characters and the name they stand for.
constexpr std::string_view kPunctuation = "`\\[],-.';/=";
// Runs parallel to kPunctuation, so order and count must match: '-' is at index 5 and so is
// "MINUS". Each name must also appear in kNamedKeys, or its character would be an unknown key.
constexpr std::array<std::string_view, 11> kPunctuationNames{
    "BACKQUOTE", "BACKSLASH", "BRACKETLEFT", "BRACKETRIGHT", "COMMA", "MINUS",
    "PERIOD",    "QUOTE",     "SEMICOLON",   "SLASH",        "EQUAL"};

bool has_name(std::string_view names, std::string_view name) {
  while (!names.empty()) {
    const auto space = names.find(' ');
    // Whole words are compared, so "ARROW" does not match "UP ARROWUP". After the last space
    // `space` is npos and substr takes the rest.
    if (names.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    names.remove_prefix(space + 1);
  }
  return false;
}

std::optional<Key> named_key(std::string_view name) {
  for (const auto& entry : kNamedKeys) {
    if (has_name(entry.names, name)) {
      return Key{std::string(entry.names.substr(0, entry.names.find(' '))),
                 std::string(entry.keysym)};
    }
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "1" to "24", written without leading zeros.
bool is_function_number(std::string_view digits) {
  // Refusing a leading zero rules out "F0" and "F05", and the two-digit limit keeps `n` below 100.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
  int n = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    n = n * 10 + (c - '0');
  }
  return n <= 24;
}

// Returns the name unchanged when the prefix is absent, so "A" and "KEYA" reach the same test in
// find_key.
std::string_view after(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
}

// `name` is upper-cased.
std::optional<Key> find_key(std::string_view name) {
  if (const auto letter = after(name, "KEY");
      letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z') {
    return Key{std::string(letter), std::string(1, static_cast<char>(letter[0] - 'A' + 'a'))};
  }
  if (const auto digit = after(name, "DIGIT"); digit.size() == 1 && is_digit(digit[0])) {
    return Key{std::string(digit), std::string(digit)};
  }
  // Single letters and digits have returned by now, so one remaining character can only be
  // punctuation or unknown.
  if (name.size() == 1) {
    const auto at = kPunctuation.find(name[0]);
    return at == std::string_view::npos ? std::nullopt : named_key(kPunctuationNames[at]);
  }
  // A lone "F" was already taken as a letter; "F5" gets here, and "F25" goes on to the table and
  // is not found.
  if (name.starts_with('F') && is_function_number(name.substr(1))) {
    return Key{std::string(name), std::string(name)};
  }
  // NUM5 or NUMPAD5.
  if (const auto pad = after(after(name, "NUM"), "PAD");
      name.starts_with("NUM") && pad.size() == 1 && is_digit(pad[0])) {
    // The NUM condition keeps out "PAD5", which the two after() calls also reduce to "5".
    // "Numpad5" gives the name "NUM5" and the keysym "KP_5".
    return Key{"NUM" + std::string(pad), "KP_" + std::string(pad)};
  }
  return named_key(name);
}

// `word` is upper-cased; 0 when it is no modifier word.
unsigned find_modifier(std::string_view word) {
  struct Word {
    std::string_view word;
    unsigned modifier;
  };
  static constexpr std::array<Word, 12> words{{
      {"ALT", alt},
      {"OPTION", alt},
      {"CTRL", control},
      {"CONTROL", control},
      {"SHIFT", shift},
      {"SUPER", super},
      {"CMD", super},
      {"COMMAND", super},
      // Words meant to work on every platform: Control on this one.
      {"COMMANDORCONTROL", control},
      {"COMMANDORCTRL", control},
      {"CMDORCONTROL", control},
      {"CMDORCTRL", control},
  }};
  for (const auto& w : words) {
    if (w.word == word) return w.modifier;
  }
  return 0;
}

}  // namespace

base::Result<Accelerator> parse_accelerator(std::string_view text) {
  // Text without '+' is not trimmed, so " A" is an unknown key although the parts of " Ctrl + A "
  // may have spaces around them. Empty text also ends as an unknown key.
  if (text.find('+') == std::string_view::npos) {
    // A key on its own, exactly as written.
    const std::string name = upper_case(text);
    if (auto key = find_key(name))
      return Accelerator{0, std::move(key->name), std::move(key->keysym)};
    if (find_modifier(name) != 0) {
      return base::fail("a modifier needs a key after it: " + quote(text));
    }
    return base::fail("unknown key name " + quote(text));
  }

  Accelerator accelerator;
  // Views the key part as the user spelled it, for the error message. Once it is set, any further
  // part is refused, even a modifier: "A+Ctrl" fails.
  std::string_view key_token;
  std::string_view rest = text;
  // "Ctrl+Shift+a" takes three rounds: two set modifier bits, and the third sets key "A" with
  // keysym "a" and ends the loop.
  while (true) {
    const auto plus = rest.find('+');
    const std::string_view token = trim_white_space(rest.substr(0, plus));
    if (token.empty()) {
      return base::fail("empty part: two \"+\" in a row or one at either end");
    }
    if (!key_token.empty()) {
      return base::fail("nothing may follow the key " + quote(key_token) + ", found " +
                        quote(token));
    }
    const std::string name = upper_case(token);
    if (const unsigned modifier = find_modifier(name)) {
      // Repeated modifiers merge: "Ctrl+Control+A" sets the control bit once.
      accelerator.modifiers |= modifier;
    } else if (auto key = find_key(name)) {
      accelerator.key = std::move(key->name);
      accelerator.keysym = std::move(key->keysym);
      key_token = token;
    } else {
      return base::fail("unknown key name " + quote(token));
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, and the same part would be read
    // again. After "Ctrl+" the rest is empty, which the next round reports as an empty part.
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (key_token.empty()) return base::fail("no key after the modifiers");
  return accelerator;
}

std::string portal_trigger(const Accelerator& accelerator) {
  // The array fixes the output order whatever the user typed: "Shift+Ctrl+a" gives "CTRL+SHIFT+a".
  static constexpr std::pair<Modifier, const char*> names[] = {
      {control, "CTRL"}, {alt, "ALT"}, {shift, "SHIFT"}, {super, "LOGO"}};
  std::string trigger;
  for (const auto& [modifier, name] : names)
    if (accelerator.modifiers & modifier) trigger.append(name).append("+");
  return trigger + accelerator.keysym;
}

std::string quote(std::string_view text) {
  const auto escape = [](std::string& out, char32_t c) {
    if (c == '"') {
      out += "\\\"";
      return true;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      base::append_escape(out, "\\u{%x}", static_cast<unsigned>(c));
      return true;
    }
    return false;
  };
  return '"' + base::escaped(text, escape) + '"';
}

std::string_view trim_white_space(std::string_view text) {
  // These values mean "nothing found yet". If the text is all white space they stay so, and begin
  // < end fails, which gives an empty view.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8(text, i);
    // Invalid bytes count as content, so they are kept and show up in the error message.
    if (!d.valid || !is_white_space(d.code_point)) {
      if (begin == text.size()) begin = i;
      // Moves on with each character that is not white space, so inner spaces survive: " a b "
      // ends with begin 1 and end 4, giving "a b".
      end = i + d.length;
    }
    i += d.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool is_utf8(std::string_view text) { return base::is_utf8(text); }

}  // namespace tevani::capture
