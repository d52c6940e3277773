// One available release, as read from the update feed, and the downloaded
// package waiting to be installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tevani::update {

struct UpdateRecord {
  std::string version;          // the release's version text
  std::string download_url;     // the package
  std::string signature;        // the package's signature text
  std::string current_version;  // the running version
  std::filesystem::path program_path;
};

struct PendingUpdate {
  UpdateRecord record;
  std::vector<std::uint8_t> package;
};

}  // namespace tevani::update
