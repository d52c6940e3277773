#include "platform/download_name.hpp"

namespace tevani::platform {
namespace {

// Longest file name most Linux file systems take, in bytes.
constexpr std::size_t max_name_bytes = 255;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string truncate_utf8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += (c == '/' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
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

  // Room for the longest counter suffix keeps every candidate a valid name.
  extension = truncate_utf8(extension, max_name_bytes / 2);
  base = truncate_utf8(base, max_name_bytes - extension.size() - 24);

  std::filesystem::path candidate = folder / (base + extension);
  for (unsigned long n = 1; taken(candidate); ++n)
    candidate = folder / (base + " (" + std::to_string(n) + ")" + extension);
  return candidate;
}

}  // namespace tevani::platform
