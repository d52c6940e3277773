// The constant configuration record: identity, the hosted application's
// origins, the window declarations, the default icon and the updater's
// settings. Built once at start-up and never changed afterwards; the only
// reader of the build settings.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"
#include "platform/window.hpp"
#include "platform/window_config.hpp"

namespace tevani::core {

struct UpdaterSettings {
  std::vector<std::string> endpoints;     // the feed URLs, asked in order
  std::string public_key;                 // base64 of the public-key file packages are signed with
  std::chrono::seconds check_interval{};  // from one check's end to the next
};

struct AppConfig {
  std::string product_name;
  std::string version;  // the project's version
  std::string identifier;
  base::Url production_url;         // the base of every app-path window URL
  base::Url second_production_url;  // a second origin of the same application
  base::Url dev_url;                // carried in the record; this build does not load it
  std::string payment_domain;
  std::vector<platform::WindowConfig> windows;
  platform::RgbaImage default_icon;
  UpdaterSettings updater;

  // The first declaration with this label, or nullptr.
  const platform::WindowConfig* window(std::string_view label) const;
  // The absolute URL a window declaration loads.
  base::Result<base::Url> window_url(const platform::WindowUrl& url) const;
};

// The declaration of the main window, as the record carries it.
platform::WindowConfig main_window_declaration();

// How this copy of the program was packaged, as its executable is marked now:
// the build writes its default kind, and a packaging step may overwrite it in
// the installed file. Empty when the marker was damaged.
std::string marked_package_kind();

// Assembles the record from the build settings; fails only if a compiled-in
// URL does not parse.
base::Result<std::shared_ptr<const AppConfig>> build_config();

}  // namespace tevani::core
