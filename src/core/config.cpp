#include "core/config.hpp"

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

}  // namespace

const platform::WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& declaration : windows)
    if (declaration.label == label) return &declaration;
  return nullptr;
}

const nlohmann::json* AppConfig::plugin(std::string_view name) const {
  auto found = plugins.find(name);
  return found == plugins.end() ? nullptr : &*found;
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
  config->version = version;
  config->identifier = identifier;
  config->production_url = *production;
  config->second_production_url = *second;
  config->dev_url = *dev;
  config->payment_domain = build::payment_domain;
  config->windows = {main_window_declaration()};
  config->default_icon = default_icon();
  config->plugins = nlohmann::json::object();
  config->plugins["updater"] = {
      {"endpoints", nlohmann::json::array({build::update_endpoint})},
      {"pubkey", build::update_pubkey},
  };
  return std::shared_ptr<const AppConfig>(std::move(config));
}

}  // namespace tevani::core
