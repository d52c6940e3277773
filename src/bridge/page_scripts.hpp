// The scripts placed into every page at document start, in their order:
// bootstrap, transport, metadata, core, then the family scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevani::bridge {

struct ScriptValues {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  std::string pattern = "brownfield";
};

std::vector<std::string> page_scripts(const ScriptValues& values);

// Replaces every @NAME@ of the shared names (and the values given) in a script.
std::string render_script(std::string_view source, const ScriptValues& values);

}  // namespace tevani::bridge
