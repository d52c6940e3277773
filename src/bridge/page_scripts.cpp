/*
 * Fills the placeholders of the built-in page scripts with the shared names and the values of one
 * webview. page_scripts passes each source through render_script, which copies it from left to
 * right and swaps the tokens it knows. Only the source is scanned, not the text put in, so a label
 * that happens to contain a placeholder is left alone.
 */
#include "bridge/page_scripts.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/names.hpp"

namespace tevani::bridge {
namespace scripts {
// A const at namespace scope is private to its source file by default; extern makes these refer to
// definitions elsewhere.
extern const std::string_view bootstrap;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view core;
extern const std::string_view path;
extern const std::string_view event;
extern const std::string_view window;
}  // namespace scripts

namespace {

// dump keeps its strict default here and throws on invalid UTF-8, so the values must be valid
// UTF-8.
std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string render_script(std::string_view source, const ScriptValues& values) {
  // The shared names go in bare, so a script has to supply quotes where it needs a string. The
  // entries made with json_text bring their own.
  const std::pair<const char*, std::string> replacements[] = {
      {"@BRIDGE@", names::bridge_object},
      {"@SHELL_FLAG@", names::shell_flag},
      {"@EVENT_SUPPORT@", names::event_support},
      {"@PATTERN_PROPERTY@", names::pattern_property},
      {"@DRAG_ATTRIBUTE@", names::drag_region_attribute},
      {"@LISTENERS_OBJECT@", names::listeners_object},
      {"@LISTENERS_FUNCTION@", names::listeners_function},
      {"@CALLBACK_HEADER@", names::callback_header},
      {"@ERROR_HEADER@", names::error_header},
      {"@KEY_HEADER@", names::invoke_key_header},
      {"@RESPONSE_HEADER@", names::response_header},
      {"@KEY_FIELD@", names::invoke_key_field},
      {"@SERIALIZE_HOOK@", names::serialize_hook},
      {"@CONSOLE_NAME@", names::console_name},
      {"@SCHEME_GATE@", names::scheme_gate_function},
      // Values are JSON literals, so no page text can break out of them.
      {"@CHANNEL_COMMAND@", json_text(names::channel_fetch_command)},
      {"@INVOKE_KEY@", json_text(values.invoke_key)},
      {"@OS_NAME@", json_text("linux")},
      {"@WINDOW_LABEL@", json_text(values.window_label)},
      {"@WEBVIEW_LABEL@", json_text(values.webview_label)},
      {"@PATTERN@", json_text(values.pattern)},
  };
  std::string text;
  text.reserve(source.size());
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t open = source.find('@', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = source.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view token = source.substr(open, close - open + 1);
    bool replaced = false;
    for (const auto& [name, value] : replacements) {
      if (token == name) {
        text.append(source.substr(at, open - at));
        text += value;
        at = close + 1;
        replaced = true;
        break;
      }
    }
    // The closing @ is not consumed, as it may open the next token. In "a@b@BRIDGE@" the candidate
    // "@b@" is unknown, so "a@b" is copied and the scan resumes at the second @, where "@BRIDGE@"
    // is found. close lies beyond at, so the loop always advances.
    if (!replaced) {
      text.append(source.substr(at, close - at));
      at = close;
    }
  }
  // Copies the tail after the last token, including a lone @ that has no partner.
  text.append(source.substr(at));
  return text;
}

std::vector<std::string> page_scripts(const ScriptValues& values) {
  std::vector<std::string> rendered;
  for (std::string_view source : {scripts::bootstrap, scripts::transport, scripts::metadata,
                                  scripts::core, scripts::path, scripts::event, scripts::window})
    rendered.push_back(render_script(source, values));
  return rendered;
}

}  // namespace tevani::bridge
