// The names under which the first instance serves later starts on the
// session bus. They are a wire protocol between processes of possibly
// different versions, so they are derived by fixed rules.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace tevani::desktop {

// Inline: the program computes them before it loads the shell.
// The identifier followed by ".SingleInstance".
inline std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

// "/" + the bus name with "." as "/" and "-" as "_" (no second leading "/").
inline std::string single_instance_object_path(std::string_view bus_name) {
  std::string path;
  for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

std::unique_ptr<platform::Facility> single_instance_facility(
    std::string_view identifier, platform::SecondInstanceHandler handler);

}  // namespace tevani::desktop
