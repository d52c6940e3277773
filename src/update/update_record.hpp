// One available release, as read from the update feed, and the downloaded
// package waiting to be installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tevani::update {

struct UpdateRecord {
  std::string version;                 // the release's version text, without a leading "v"
  std::string current_version;         // the running version
  std::string download_url;            // the package
  std::string signature;               // the package's signature text
  std::string public_key;              // what the package must be signed with
  std::filesystem::path program_path;  // the file an installation replaces
  std::optional<std::filesystem::path> trust_file;  // as in the settings
};

struct PendingUpdate {
  UpdateRecord record;
  std::vector<std::uint8_t> package;
};

}  // namespace tevani::update
