// Single instance on the session bus: the first process owns a well-known
// name and serves one method there; a later start finds the name taken,
// hands its command line over through that method and exits with status 0.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace tevani::platform {

inline constexpr const char* single_instance_interface = "org.SingleInstance.DBus";
inline constexpr const char* single_instance_method = "ExecuteCallback";

// Called with a later start's argument list (program first) and working directory.
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& arguments, const std::string& cwd)>;

struct SingleInstanceSettings {
  std::string bus_name;
  std::string object_path;
  SecondInstanceHandler handler;
};

// Initialising the facility claims the name, or hands over and ends the
// process. Without a usable session bus the process runs on its own.
std::unique_ptr<Facility> single_instance_facility(SingleInstanceSettings settings);

}  // namespace tevani::platform
