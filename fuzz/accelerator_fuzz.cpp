// Input: an accelerator text, and the same bytes as a settings file. Beyond
// not crashing: a refusal always gives a reason; an accepted accelerator has a
// key and a key symbol, only known modifier bits, and its canonical spelling
// parses back to the same thing; a configured shortcut is non-empty, trimmed
// UTF-8; quoting yields one printable double-quoted line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/accelerator.hpp"
#include "capture/settings.hpp"

namespace {

using namespace tevani::capture;

void check_quote(std::string_view text) {
  const std::string quoted = quote(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  if (!is_utf8(quoted)) std::abort();
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const auto byte = static_cast<unsigned char>(quoted[i]);
    if (byte < 0x20 || byte == 0x7F) std::abort();
    // C1 controls, U+0080 to U+009F, are 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && i + 1 < quoted.size() && static_cast<unsigned char>(quoted[i + 1]) <= 0x9F)
      std::abort();
  }
}

void check_accelerator(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return;
  }
  if (parsed->key.empty() || parsed->keysym.empty()) std::abort();
  if ((parsed->modifiers & ~unsigned{shift | control | alt | super}) != 0) std::abort();
  // A single key is taken as written, never trimmed.
  if (text.find('+') == std::string_view::npos && trim_white_space(text) != text) std::abort();

  std::string canonical;
  if (parsed->modifiers & shift) canonical += "Shift+";
  if (parsed->modifiers & control) canonical += "Ctrl+";
  if (parsed->modifiers & alt) canonical += "Alt+";
  if (parsed->modifiers & super) canonical += "Super+";
  canonical += parsed->key;
  const auto again = parse_accelerator(canonical);
  if (!again || !(*again == *parsed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_accelerator(input);
  check_quote(input);

  const std::string_view trimmed = trim_white_space(input);
  if (trim_white_space(trimmed) != trimmed) std::abort();

  if (const auto shortcut = configured_shortcut(input)) {
    if (shortcut->empty() || !is_utf8(*shortcut) || trim_white_space(*shortcut) != *shortcut)
      std::abort();
    check_accelerator(*shortcut);
    check_quote(*shortcut);
  }
  return 0;
}
