// Asking the update feed whether a newer release exists: the feed URLs in
// order, the manifest read, the package for this machine chosen, and the
// release offered only when it is strictly newer.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/semver.hpp"
#include "update/feed.hpp"
#include "update/update_record.hpp"

namespace tevani::update {

struct UpdateSettings {
  std::vector<std::string> feed_urls;
  std::string public_key;
  base::Version current_version;
  PackageKind package_kind = PackageKind::unknown;
  std::filesystem::path program_path;
  // Authorities that replace the system's for the feed (SSL_CERT_FILE as the
  // user set it); the system's when unset.
  std::optional<std::filesystem::path> trust_file;
};

// A feed URL must be https; checked when the service is set up.
base::Result<void> check_endpoints(const std::vector<std::string>& feed_urls);

// What one GET of the feed gave: a transport failure, or a status and body.
struct FeedResponse {
  std::optional<std::string> transport_error;  // nothing arrived
  int status = 0;
  std::optional<std::string> body;  // nullopt: reading the body failed
  std::string read_error;           // why, when it failed
};
using FeedFetcher = std::function<FeedResponse(const std::string& url,
                                               const std::map<std::string, std::string>& headers)>;

// Nothing when there is no newer release.
base::Result<std::optional<UpdateRecord>> check_for_update(const UpdateSettings& settings,
                                                           const FeedFetcher& fetch);

// "`Download request failed with status: 404 Not Found`", backquotes included.
std::string download_status_message(int status, const char* reason_phrase);

}  // namespace tevani::update
