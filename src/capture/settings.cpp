#include "capture/settings.hpp"

#include <nlohmann/json.hpp>

#include "capture/accelerator.hpp"

namespace tevani::capture {

std::optional<std::string> configured_shortcut(std::string_view file_bytes) {
  if (!is_utf8(file_bytes)) return std::nullopt;
  // The JSON reader takes a NUL byte for the end of input and skips a
  // byte-order mark; neither is JSON, so both are refused before it runs.
  if (file_bytes.find('\0') != std::string_view::npos || file_bytes.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  const auto document = nlohmann::json::parse(file_bytes.begin(), file_bytes.end(), nullptr,
                                              /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto member = document.find("captureShortcut");
  if (member == document.end() || !member->is_string()) return std::nullopt;
  const std::string_view value = trim_white_space(member->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace tevani::capture
