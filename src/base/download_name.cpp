#include "base/download_name.hpp"

#include "base/utf8.hpp"

namespace tevani::base {
namespace {

constexpr std::size_t max_name_bytes = max_download_name_bytes;
// A longer ending after the last full stop is part of the name, not its type.
constexpr std::size_t max_extension_bytes = 32;

// Characters that draw nothing: Unicode's default-ignorable code points
// (every bidirectional control among them, zero-width characters, the byte
// order mark, the soft hyphen, variation selectors, tags, invisible fillers)
// and the interlinear annotation marks. In a file name they can only hide
// or reorder what the user reads, as a right-to-left override turns
// "txt.exe" into what looks like "exe.txt".
bool is_invisible(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 ||
         (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Characters that break or steer a line: C0 and C1 controls, DEL, and the
// line and paragraph separators.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Space characters (Unicode's Zs), which like full stops are trimmed from
// both ends of a name.
bool is_space(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_trimmed(char32_t c) { return c == '.' || is_space(c); }

// The name without the full stops and spaces at its ends: a leading full
// stop would hide the file (and could plant ".bashrc" in a home folder),
// and trailing ones make names that other systems refuse or mangle.
std::string trim(std::string_view name) {
  std::size_t begin = 0;
  while (begin < name.size()) {
    const Utf8Unit unit = decode_utf8(name, begin);
    if (!is_trimmed(unit.code_point)) break;
    begin += unit.length;
  }
  std::size_t end = begin;
  for (std::size_t at = begin; at < name.size();) {
    const Utf8Unit unit = decode_utf8(name, at);
    at += unit.length;
    if (!is_trimmed(unit.code_point)) end = at;
  }
  return std::string(name.substr(begin, end - begin));
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string truncate_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// `name` with `suffix` before its last extension, cut to the longest file
// name by shortening what comes before the extension.
std::string fit(std::string_view name, std::string_view suffix) {
  std::string_view stem = name;
  std::string_view extension;
  if (const auto dot = name.rfind('.');
      dot != std::string_view::npos && dot > 0 && name.size() - dot <= max_extension_bytes) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string fitted = truncate_utf8(stem, max_name_bytes - suffix.size() - extension.size());
  if (suffix.empty() && extension.empty()) fitted = trim(fitted);  // the cut may end in a space
  return fitted + std::string(suffix) + std::string(extension);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (std::size_t at = 0; at < suggested.size();) {
    const Utf8Unit unit = decode_utf8(suggested, at);
    const char32_t c = unit.code_point;
    if (!unit.valid || c == '/' || is_control(c))
      name += '_';
    else if (!is_invisible(c))
      name.append(suggested.substr(at, unit.length));
    at += unit.length;
  }
  name = trim(name);
  if (name.empty()) return "download";
  return fit(name, "");
}

std::pair<std::string, std::string> split_file_name(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::filesystem::path download_destination(
    const std::filesystem::path& folder, std::string_view suggested, std::string_view url,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  auto [base, extension] = split_file_name(safe_file_name(suggested));

  // A data URL's suggested name may be its own "subtype;parameters,payload".
  if (url.starts_with("data:")) {
    const auto slash = url.find('/');
    const auto comma = slash == std::string_view::npos ? slash : url.find(',', slash + 1);
    if (comma != std::string_view::npos) {
      const std::string prefix = std::string(url.substr(slash + 1, comma - slash - 1)) + ",";
      if (base.starts_with(prefix)) base = "Unknown";
    }
  }

  std::filesystem::path candidate = folder / (base + extension);
  for (unsigned long n = 1; taken(candidate); ++n) {
    const std::string counter = " (" + std::to_string(n) + ")";
    // A name too long for the counter before its first full stop gets it
    // before its last extension, with the text before that shortened.
    candidate = folder / (base.size() + counter.size() + extension.size() <= max_name_bytes
                              ? base + counter + extension
                              : fit(base + extension, counter));
  }
  return candidate;
}

}  // namespace tevani::base
