// The "app" family: what the page may know of the application.
#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "core/config.hpp"
#include "update/package_kind.hpp"

namespace tevani::bridge {

// The version of the bridge protocol this shell speaks.
inline constexpr const char* bridge_version = "1.0.0";

Family app_family() {
  Family family;
  family["version"] = [](const Call& call) {
    return ok(call.app.state<const core::AppConfig>().version);
  };
  family["name"] = [](const Call& call) {
    return ok(call.app.state<const core::AppConfig>().product_name);
  };
  family["identifier"] = [](const Call& call) {
    return ok(call.app.state<const core::AppConfig>().identifier);
  };
  family[names::version_command] = [](const Call&) { return ok(bridge_version); };
  family["bundle_type"] = [](const Call&) {
    // The kind the packaging recorded in this program file, as the updater reads it.
    const update::PackageKind kind = update::packaged_kind();
    return ok(kind == update::PackageKind::unknown
                  ? nlohmann::json(nullptr)
                  : nlohmann::json(update::package_kind_name(kind)));
  };
  family["supports_multiple_windows"] = [](const Call&) { return ok(true); };
  // The shell has no application-level events of its own to report.
  family["register_listener"] = [](const Call&) { return ok(); };
  family["remove_listener"] = [](const Call&) { return ok(); };
  return family;
}

}  // namespace tevani::bridge
