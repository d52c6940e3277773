/*
 * Builds the platform's single-instance facility; the object path is derived before the bus name
 * it comes from is moved away.
 */
#include "desktop/single_instance.hpp"

namespace tevani::desktop {

std::unique_ptr<platform::Facility> single_instance_facility(
    std::string_view identifier, platform::SecondInstanceHandler handler) {
  std::string name = single_instance_bus_name(identifier);
  std::string path = single_instance_object_path(name);
  return platform::single_instance_facility({std::move(name), std::move(path), std::move(handler)});
}

}  // namespace tevani::desktop
