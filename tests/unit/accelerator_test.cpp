/*
 * Checks how shortcut text typed by a user becomes modifier bits, a canonical key name and a key
 * symbol, and how that result is written out again as a portal trigger. The tests walk tables of
 * input and expected outcome: one pass compares the whole parsed value for each key name, while
 * the modifier and trimming tables go through a shared helper that looks only at modifiers and
 * key. Refused text is recognised by a fragment of its error message. The quoting function has its
 * own table at the end, and also labels failures in the tests before it, where inputs may hold
 * invisible characters.
 */
#include "capture/accelerator.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tevani::capture {
namespace {

// Ties one spelling of a key to the two values a successful parse must give. Synonyms are separate
// entries that agree in both values, so "Esc" and "Escape" each expect "ESC" with "Escape".
struct KeyCase {
  std::string name;  // as the user may write it
  // The canonical name, in upper case whatever the spelling of the input was.
  std::string key;
  // The symbol that ends a portal trigger. Its case matters: the key "A" has the symbol "a", and
  // "SPACE" has "space".
  std::string keysym;
};

// Every key name, each synonym on its own line.
std::vector<KeyCase> every_key_name() {
  std::vector<KeyCase> cases;
  for (char c = 'A'; c <= 'Z'; ++c) {
    // The lower-case letter is found by its distance from 'A': 'C' is 2 further on, which gives
    // 'c'. The key keeps the capital and the symbol takes the small letter, so "C", "c" and "KeyC"
    // all expect "C" with "c".
    const std::string upper(1, c), lower(1, static_cast<char>(c - 'A' + 'a'));
    cases.push_back({upper, upper, lower});
    cases.push_back({lower, upper, lower});
    cases.push_back({"Key" + upper, upper, lower});
  }
  // The digit row and the number pad are different keys. "5" and "Digit5" expect "5" for both
  // values, while "Num5" and "numpad5" expect "NUM5" with "KP_5".
  for (char c = '0'; c <= '9'; ++c) {
    const std::string digit(1, c);
    cases.push_back({digit, digit, digit});
    cases.push_back({"Digit" + digit, digit, digit});
    cases.push_back({"Num" + digit, "NUM" + digit, "KP_" + digit});
    cases.push_back({"numpad" + digit, "NUM" + digit, "KP_" + digit});
  }
  // Both ends of the range count: F1 and F24 are accepted here, and the refusal table holds F0 and
  // F25 just outside it.
  for (int n = 1; n <= 24; ++n) {
    const std::string name = "F" + std::to_string(n);
    cases.push_back({name, name, name});
  }
  // Names that follow no pattern, so key and symbol are spelled out. A symbol need not belong to
  // one key: "MediaPlay" and "MediaPlayPause" both expect XF86AudioPlay but have different keys,
  // so comparing symbols alone would miss a mix-up.
  const std::vector<KeyCase> named = {
      {"Backspace", "BACKSPACE", "BackSpace"},
      {"Tab", "TAB", "Tab"},
      {"Enter", "ENTER", "Return"},
      {"Space", "SPACE", "space"},
      {"Delete", "DELETE", "Delete"},
      {"Insert", "INSERT", "Insert"},
      {"Home", "HOME", "Home"},
      {"End", "END", "End"},
      {"PageUp", "PAGEUP", "Page_Up"},
      {"PageDown", "PAGEDOWN", "Page_Down"},
      {"Up", "UP", "Up"},
      {"ArrowUp", "UP", "Up"},
      {"Down", "DOWN", "Down"},
      {"ArrowDown", "DOWN", "Down"},
      {"Left", "LEFT", "Left"},
      {"ArrowLeft", "LEFT", "Left"},
      {"Right", "RIGHT", "Right"},
      {"ArrowRight", "RIGHT", "Right"},
      {"Esc", "ESC", "Escape"},
      {"Escape", "ESC", "Escape"},
      {"PrintScreen", "PRINTSCREEN", "Print"},
      {"ScrollLock", "SCROLLLOCK", "Scroll_Lock"},
      {"Pause", "PAUSE", "Pause"},
      {"PauseBreak", "PAUSE", "Pause"},
      {"CapsLock", "CAPSLOCK", "Caps_Lock"},
      {"NumLock", "NUMLOCK", "Num_Lock"},
      {"NumAdd", "NUMADD", "KP_Add"},
      {"NumpadAdd", "NUMADD", "KP_Add"},
      {"NumPlus", "NUMADD", "KP_Add"},
      {"NumpadPlus", "NUMADD", "KP_Add"},
      {"NumSubtract", "NUMSUBTRACT", "KP_Subtract"},
      {"NumpadSubtract", "NUMSUBTRACT", "KP_Subtract"},
      {"NumMultiply", "NUMMULTIPLY", "KP_Multiply"},
      {"NumpadMultiply", "NUMMULTIPLY", "KP_Multiply"},
      {"NumDivide", "NUMDIVIDE", "KP_Divide"},
      {"NumpadDivide", "NUMDIVIDE", "KP_Divide"},
      {"NumDecimal", "NUMDECIMAL", "KP_Decimal"},
      {"NumpadDecimal", "NUMDECIMAL", "KP_Decimal"},
      {"NumEnter", "NUMENTER", "KP_Enter"},
      {"NumpadEnter", "NUMENTER", "KP_Enter"},
      {"NumEqual", "NUMEQUAL", "KP_Equal"},
      {"NumpadEqual", "NUMEQUAL", "KP_Equal"},
      {"VolumeUp", "VOLUMEUP", "XF86AudioRaiseVolume"},
      {"AudioVolumeUp", "VOLUMEUP", "XF86AudioRaiseVolume"},
      {"VolumeDown", "VOLUMEDOWN", "XF86AudioLowerVolume"},
      {"AudioVolumeDown", "VOLUMEDOWN", "XF86AudioLowerVolume"},
      {"VolumeMute", "VOLUMEMUTE", "XF86AudioMute"},
      {"AudioVolumeMute", "VOLUMEMUTE", "XF86AudioMute"},
      {"MediaPlay", "MEDIAPLAY", "XF86AudioPlay"},
      {"MediaPause", "MEDIAPAUSE", "XF86AudioPause"},
      {"MediaPlayPause", "MEDIAPLAYPAUSE", "XF86AudioPlay"},
      {"MediaStop", "MEDIASTOP", "XF86AudioStop"},
      {"MediaTrackNext", "MEDIATRACKNEXT", "XF86AudioNext"},
      {"MediaTrackPrev", "MEDIATRACKPREV", "XF86AudioPrev"},
      {"MediaTrackPrevious", "MEDIATRACKPREV", "XF86AudioPrev"},
      // Punctuation, by character and by name.
      {"`", "BACKQUOTE", "grave"},
      {"Backquote", "BACKQUOTE", "grave"},
      {"\\", "BACKSLASH", "backslash"},
      {"Backslash", "BACKSLASH", "backslash"},
      {"[", "BRACKETLEFT", "bracketleft"},
      {"BracketLeft", "BRACKETLEFT", "bracketleft"},
      {"]", "BRACKETRIGHT", "bracketright"},
      {"BracketRight", "BRACKETRIGHT", "bracketright"},
      {",", "COMMA", "comma"},
      {"Comma", "COMMA", "comma"},
      {"-", "MINUS", "minus"},
      {"Minus", "MINUS", "minus"},
      {".", "PERIOD", "period"},
      {"Period", "PERIOD", "period"},
      {"'", "QUOTE", "apostrophe"},
      {"Quote", "QUOTE", "apostrophe"},
      {";", "SEMICOLON", "semicolon"},
      {"Semicolon", "SEMICOLON", "semicolon"},
      {"/", "SLASH", "slash"},
      {"Slash", "SLASH", "slash"},
      {"=", "EQUAL", "equal"},
      {"Equal", "EQUAL", "equal"},
  };
  cases.insert(cases.end(), named.begin(), named.end());
  return cases;
}

// Each name works alone and after a modifier, in any case.
TEST(ParseAccelerator, KnowsEveryKeyName) {
  for (const auto& c : every_key_name()) {
    std::string upper = c.name, lower = c.name;
    // Only ASCII letters move, by the 32 that separates the two cases: 'a' is 97 and becomes 65,
    // 'A'. Digits and punctuation stay as they are, so for a name like "[" the case variants equal
    // the original.
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    for (char& ch : lower) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    // The first three forms have no plus sign and must give no modifiers; the last takes the path
    // for several parts. All four expect the same key and symbol, so a name that is known on only
    // one path fails here.
    const struct {
      std::string text;
      unsigned modifiers;
    } forms[] = {{c.name, 0}, {upper, 0}, {lower, 0}, {"Shift+" + c.name, shift}};
    for (const auto& form : forms) {
      SCOPED_TRACE(form.text);
      // The check that follows must be fatal, because the result is dereferenced right after it. A
      // failure therefore ends the whole test, and the names after the failing one are not tried
      // in that run.
      const auto parsed = parse_accelerator(form.text);
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_EQ(*parsed, (Accelerator{form.modifiers, c.key, c.keysym}));
    }
  }
}

// An accepted text without its key symbol, for the tests about modifiers and trimming. It holds
// plain pointers, so the text must outlive it.
struct Case {
  const char* text;
  unsigned modifiers;
  const char* key;
};

// A fatal check in here returns from this helper only, so the caller's loop goes on with its next
// case after a failed parse. The trace shows the text quoted, which makes tabs and no-break spaces
// visible.
void expect_parses(const Case& c) {
  SCOPED_TRACE(quote(c.text));
  const auto parsed = parse_accelerator(c.text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->modifiers, c.modifiers);
  EXPECT_EQ(parsed->key, c.key);
}

TEST(ParseAccelerator, ReadsModifierWords) {
  // "Cmd" alone means super, but the "CmdOrCtrl" family means control, so "Cmd+CmdOrCtrl+A"
  // carries both bits. Expected modifiers are joined with a bitwise or: the order of the words has
  // no effect, and a repeated word leaves the value unchanged.
  const Case cases[] = {
      {"CommandOrControl+Shift+Space", control | shift, "SPACE"},
      {"Alt+A", alt, "A"},
      {"Option+A", alt, "A"},
      {"Ctrl+A", control, "A"},
      {"Control+A", control, "A"},
      {"Shift+A", shift, "A"},
      {"Super+A", super, "A"},
      {"Cmd+A", super, "A"},
      {"Command+A", super, "A"},
      {"CommandOrControl+A", control, "A"},
      {"CommandOrCtrl+A", control, "A"},
      {"CmdOrControl+A", control, "A"},
      {"CmdOrCtrl+A", control, "A"},
      {"Shift+Alt+Super+Ctrl+F1", shift | alt | super | control, "F1"},
      // Repeats and synonyms of one modifier add nothing.
      {"Ctrl+Ctrl+A", control, "A"},
      {"Ctrl+Control+CmdOrCtrl+CommandOrControl+A", control, "A"},
      {"Alt+Option+alt+A", alt, "A"},
      {"Cmd+Super+Command+A", super, "A"},
      {"Cmd+CmdOrCtrl+A", super | control, "A"},
  };
  for (const auto& c : cases) expect_parses(c);
}

TEST(ParseAccelerator, TrimsAndUpperCasesEachPart) {
  // Some literals are split because a hex escape takes in every hex digit after it: without the
  // break, the "F9" would become part of the escape before it. The last rows need full Unicode
  // upper-casing: dotless i becomes "I", long s completes "SHIFT", and the single st ligature
  // grows into two letters to give "MEDIASTOP".
  const Case cases[] = {
      {"  ctrl + alt + n  ", control | alt, "N"},
      {"f12", 0, "F12"},
      {"cTrL+PaGeUp", control, "PAGEUP"},
      {"ctrl+\t\r\n a \v\f", control, "A"},
      {"shift + ,", shift, "COMMA"},
      {"Ctrl+\xC2\xA0"
       "F9\xE3\x80\x80",
       control, "F9"},
      // Letters whose upper case is ASCII.
      {"Ctrl+\xC4\xB1", control, "I"},  // dotless i
      {"\xC4\xB1", 0, "I"},
      {"\xC5\xBFhift+A", shift, "A"},                      // long s
      {"Ctrl+Media\xEF\xAC\x86op", control, "MEDIASTOP"},  // st ligature
  };
  for (const auto& c : cases) expect_parses(c);
}

// Every Unicode white space character is trimmed from a part.
TEST(ParseAccelerator, TrimsAllUnicodeWhiteSpace) {
  // Written as UTF-8 bytes, so most entries are two or three bytes long and have to be trimmed as
  // whole characters.
  const char* const spaces[] = {
      "\t",           "\n",           "\v",
      "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80",
  };
  for (const char* space : spaces) {
    const std::string s(space);
    // Puts the space on both sides of both parts, and twice before the key, so that trimming must
    // repeat. With a tab the text is a tab, "Ctrl", a tab, the plus, two tabs, "Z" and a tab. The
    // string is a named variable because the case below keeps a pointer into it.
    const std::string text = s + "Ctrl" + s + "+" + s + s + "Z" + s;
    const Case c{text.c_str(), control, "Z"};
    expect_parses(c);
  }
}

// The reason is searched for inside the message, so the wording around it may change without
// breaking a case.
struct Refusal {
  const char* text;
  const char* reason;  // a fragment of the error
};

TEST(ParseAccelerator, RefusesWhatTheGrammarDoesNot) {
  // Trimming applies only once a plus has split the text: " F12" is refused, though spaces around
  // the parts of "ctrl + alt + n" are accepted. The reason also depends on the shape: "Ctrl" alone
  // needs a key, while "Ctrl+Shift" has no key. "A+" must report the empty part, not something
  // following the key, so that complaint takes precedence. Sharp s is upper-cased to two letters,
  // which match no name.
  const Refusal cases[] = {
      // One part: taken as written.
      {"", "unknown key name"},
      {" F12", "unknown key name"},
      {"F12 ", "unknown key name"},
      {"\xC2\xA0"
       "F12",
       "unknown key name"},
      {"Ctrl", "modifier needs a key"},
      {"commandorcontrol", "modifier needs a key"},
      {"Page Up", "unknown key name"},
      // Empty parts.
      {"+", "empty part"},
      {"Ctrl+", "empty part"},
      {"+A", "empty part"},
      {"A+", "empty part"},
      {"Ctrl++A", "empty part"},
      {"Ctrl+ \t+A", "empty part"},
      {"Ctrl+\xE3\x80\x80", "empty part"},
      // Modifiers only; modifier words are never keys.
      {"Ctrl+Shift", "no key"},
      {"Ctrl+Ctrl", "no key"},
      {"Shift+Alt+Super+CmdOrCtrl", "no key"},
      // Exactly one key, last.
      {"A+Ctrl", "nothing may follow the key \"A\""},
      {"Ctrl+A+Shift", "nothing may follow"},
      {"A+B", "nothing may follow"},
      {"Ctrl+F1+F2", "nothing may follow"},
      // Names that do not exist.
      {"Ctrl+Page Up", "unknown key name \"Page Up\""},
      {"Ctrl+Meta", "unknown key name"},
      {"Meta+A", "unknown key name"},
      {"Hyper+A", "unknown key name"},
      {"AltGr+A", "unknown key name"},
      {"Ctrl+F25", "unknown key name"},
      {"Ctrl+F0", "unknown key name"},
      {"Ctrl+F01", "unknown key name"},
      {"Ctrl+F124", "unknown key name"},
      {"Ctrl+F 1", "unknown key name"},
      {"Ctrl+Plus", "unknown key name"},
      {"Ctrl+ContextMenu", "unknown key name"},
      {"Ctrl+KeyAA", "unknown key name"},
      {"Ctrl+Key1", "unknown key name"},
      {"Ctrl+Key", "unknown key name"},
      {"Ctrl+DigitA", "unknown key name"},
      {"Ctrl+Digit10", "unknown key name"},
      {"Ctrl+Num10", "unknown key name"},
      {"Ctrl+NumpadA", "unknown key name"},
      {"Ctrl+Pad5", "unknown key name"},
      {"Ctrl+Num", "unknown key name"},
      {"Ctrl+Arrow", "unknown key name"},
      {"Ctrl+Page_Up", "unknown key name"},
      {"Ctrl+KP_Add", "unknown key name"},
      {"Ctrl+!", "unknown key name"},
      {"Ctrl+\xC3\xA4", "unknown key name"},  // a with diaeresis
      {"Ctrl+\xC3\x9F", "unknown key name"},  // sharp s: "SS"
      {"Ctrl+\xE2\x80\x8B"
       "A",
       "unknown key name"},  // zero-width space is not white space
      {"Ctrl+\xEF\xBB\xBF"
       "A",
       "unknown key name"},  // nor is the byte-order mark
      {"Ctrl+\xE1\xA0\x8E"
       "A",
       "unknown key name"},                       // nor the Mongolian vowel separator
      {"Ctrl+\xEF\xBD\x81", "unknown key name"},  // fullwidth a
      {"Ctrl\xEF\xBC\x8B"
       "A",
       "unknown key name"},  // a fullwidth plus does not split
      {"Ctrl+\xFF", "unknown key name \"\\xff\""},
      {"Ctrl+A\xCC\x81", "unknown key name"},  // A with a combining accent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quote(c.text));
    const auto parsed = parse_accelerator(c.text);
    // The streamed key is evaluated only when this check fails, which is when the parse did return
    // a value, so reading it there is valid.
    ASSERT_FALSE(parsed) << parsed->key;
    EXPECT_NE(parsed.error().message.find(c.reason), std::string::npos) << parsed.error().message;
  }
}

// The desktop's portal names modifiers its own way and keys by their key
// symbols; what the user wrote is read first, so synonyms agree.
TEST(PortalTrigger, NamesModifiersThenTheKeySymbol) {
  // The order of modifiers in a trigger is fixed as CTRL, ALT, SHIFT, LOGO, however the user wrote
  // them: "Shift+Alt+CmdOrCtrl+Super+F24" becomes "CTRL+ALT+SHIFT+LOGO+F24". Super is spelled
  // LOGO, and the last part is the key symbol, so "Super+N" ends in a small "n".
  const struct {
    const char* accelerator;
    const char* trigger;
  } cases[] = {
      {"CommandOrControl+Shift+Space", "CTRL+SHIFT+space"},
      {"F9", "F9"},
      {"Super+N", "LOGO+n"},
      {"cmd+n", "LOGO+n"},
      {"Shift+Alt+CmdOrCtrl+Super+F24", "CTRL+ALT+SHIFT+LOGO+F24"},
      {"Ctrl+PageUp", "CTRL+Page_Up"},
      {"Alt+NumpadEnter", "ALT+KP_Enter"},
      {"Control+/", "CTRL+slash"},
      {"Option+VolumeUp", "ALT+XF86AudioRaiseVolume"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.accelerator);
    ASSERT_TRUE(parsed) << c.accelerator;
    EXPECT_EQ(portal_trigger(*parsed), c.trigger) << c.accelerator;
  }
}

TEST(Quote, EscapesQuotesBackslashesAndControlCharacters) {
  // Holds strings rather than pointers so that a text may contain a zero byte. That row also
  // passes its length, 3, since building it from the pointer alone would stop after "a".
  struct QuoteCase {
    std::string text;
    std::string quoted;
  };
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"Ctrl+Shift", R"("Ctrl+Shift")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"it's", R"("it's")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\u{0}b")"},
      {"\x01\x1B\x1F", R"("\u{1}\u{1b}\u{1f}")"},
      {"\x7F", R"("\u{7f}")"},
      {"\xC2\x80\xC2\x85\xC2\x9F", R"("\u{80}\u{85}\u{9f}")"},  // C1 controls
      // Not control characters: copied.
      {" \xC2\xA0\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80~",
       "\" \xC2\xA0\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80~\""},
      // Bytes that are not UTF-8, one escape each.
      {"\xFF", R"("\xff")"},
      {"\xE2\x82", R"("\xe2\x82")"},                  // cut short
      {"\xC0\xAF", R"("\xc0\xaf")"},                  // overlong
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\x80"
       "A",
       R"("\x80A")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.text), c.quoted) << "input bytes: " << c.text.size();
  }
}

}  // namespace
}  // namespace tevani::capture
