// The constant configuration record: identity, the hosted application's
// origins, the window declarations, security settings, the default icon and
// the plugin settings. Built once at start-up and never changed afterwards.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"
#include "platform/window.hpp"
#include "platform/window_config.hpp"

namespace tevani::core {

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: pages keep their own headers
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::string pattern = "brownfield";  // page messages go straight to the shell
  std::vector<std::string> permission_sets{"default", "capture"};
  bool global_api_object = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  base::Url production_url;         // the base of every app-path window URL
  base::Url second_production_url;  // a second origin of the same application
  base::Url dev_url;                // carried in the record; this build does not load it
  std::string payment_domain;
  std::vector<platform::WindowConfig> windows;
  SecuritySettings security;
  platform::RgbaImage default_icon;
  nlohmann::json plugins;  // plugin name -> settings

  // The first declaration with this label, or nullptr.
  const platform::WindowConfig* window(std::string_view label) const;
  const nlohmann::json* plugin(std::string_view name) const;
  // The absolute URL a window declaration loads.
  base::Result<base::Url> window_url(const platform::WindowUrl& url) const;
};

// The declaration of the main window, as the record carries it.
platform::WindowConfig main_window_declaration();

// Assembles the record from the build settings; fails only if a compiled-in
// URL does not parse.
base::Result<std::shared_ptr<const AppConfig>> build_config();

}  // namespace tevani::core
