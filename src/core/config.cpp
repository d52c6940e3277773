#include "core/config.hpp"

#include <cstddef>

#include "core/default_icon.hpp"
#include "core/identity.hpp"
#include "tevani/build_settings.hpp"

namespace tevani::core {
namespace {

base::Result<base::Url> parse_setting(const char* name, const char* value) {
  auto url = base::Url::parse(value);
  if (!url) return base::fail(std::string(name) + " is not a URL: " + value);
  return *url;
}

// The package kind lives in a fixed marker in the executable: the build
// writes its default, and a packaging step overwrites the kind in place in
// the installed file (packaging/mark_package_kind.cpp looks for the prefix).
// So the array must stay in the file as it is, and be read, not folded away.
constexpr std::string_view package_kind_prefix = "TEVANI-PACKAGE-KIND:";
constexpr std::size_t marker_size = 48;  // room for the longest kind

struct Marker {
  char text[marker_size];
};

constexpr Marker make_marker() {
  Marker marker{};
  std::size_t at = 0;
  for (char c : package_kind_prefix) marker.text[at++] = c;
  for (const char* kind = build::package_kind; *kind != '\0' && at + 1 < marker_size; ++kind)
    marker.text[at++] = *kind;
  return marker;
}

[[gnu::used]] volatile const Marker stored_marker = make_marker();

}  // namespace

std::string marked_package_kind() {
  char copy[marker_size];
  for (std::size_t i = 0; i < marker_size; ++i) copy[i] = stored_marker.text[i];
  copy[marker_size - 1] = '\0';
  std::string_view text(copy);
  if (!text.starts_with(package_kind_prefix)) return {};
  return std::string(text.substr(package_kind_prefix.size()));
}

const platform::WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& declaration : windows)
    if (declaration.label == label) return &declaration;
  return nullptr;
}

base::Result<base::Url> AppConfig::window_url(const platform::WindowUrl& url) const {
  return platform::resolve_window_url(url, production_url);
}

platform::WindowConfig main_window_declaration() {
  platform::WindowConfig main;
  main.label = "main";
  main.create = false;  // main_window builds it from this declaration
  main.url = {platform::WindowUrl::Kind::app_path, "index.html"};
  main.drag_drop_enabled = false;  // dropped files reach the page as web drag-and-drop
  main.center = true;
  main.width = 1440;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 600;
  main.title = product_name;
  main.focus = true;
  main.visible = true;
  return main;
}

base::Result<std::shared_ptr<const AppConfig>> build_config() {
  auto production = parse_setting("TEVANI_APP_URL", build::app_url);
  if (!production) return std::unexpected(production.error());
  auto second = parse_setting("TEVANI_SECOND_APP_URL", build::second_app_url);
  if (!second) return std::unexpected(second.error());
  auto dev = parse_setting("TEVANI_DEV_URL", build::dev_url);
  if (!dev) return std::unexpected(dev.error());

  auto config = std::make_shared<AppConfig>();
  config->product_name = product_name;
  config->version = build::version;
  config->identifier = identifier;
  config->production_url = *production;
  config->second_production_url = *second;
  config->dev_url = *dev;
  config->payment_domain = build::payment_domain;
  config->windows = {main_window_declaration()};
  config->default_icon = default_icon();
  config->updater.endpoints = {build::update_endpoint};
  config->updater.public_key = build::update_pubkey;
  config->updater.check_interval = std::chrono::seconds(build::update_interval_seconds);
  return std::shared_ptr<const AppConfig>(std::move(config));
}

}  // namespace tevani::core
