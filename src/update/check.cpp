/*
 * Walks the configured feeds in order until one yields a readable manifest, then picks the package
 * for this package kind and compares versions. The outcome is an error, an empty optional when
 * there is nothing to install, or a filled record. The network sits behind the fetch callback, and
 * the record only carries the package's URL, signature and key onward: the package itself is not
 * downloaded here.
 */
#include "update/check.hpp"

#include "base/url.hpp"
#include "update/manifest.hpp"

namespace tevani::update {

// An address that does not parse fails with the same message as one that is not https; an empty
// list passes.
base::Result<void> check_endpoints(const std::vector<std::string>& feed_urls) {
  for (const auto& url : feed_urls) {
    auto parsed = base::Url::parse(url);
    if (!parsed || parsed->scheme() != "https")
      return base::fail("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return {};
}

base::Result<std::optional<UpdateRecord>> check_for_update(const UpdateSettings& settings,
                                                           const FeedFetcher& fetch) {
  if (settings.feed_urls.empty()) return base::fail("Updater does not have any endpoints set.");
  const std::map<std::string, std::string> headers{{"Accept", "application/json"}};
  std::optional<std::string> last_failure;
  std::optional<Manifest> kept;
  for (const auto& feed : settings.feed_urls) {
    const std::string expanded =
        expand_feed_url(feed, settings.current_version, settings.package_kind);
    if (!base::Url::parse(expanded)) return base::fail("invalid URL: " + expanded);
    FeedResponse response = fetch(expanded, headers);
    if (response.transport_error) {
      last_failure = *response.transport_error;
      continue;
    }
    // Moves on without touching last_failure, so if every feed answers 500 the caller gets the
    // generic message below.
    if (response.status < 200 || response.status > 299) continue;
    // No content is a final answer: later feeds are not asked.
    if (response.status == 204) return std::optional<UpdateRecord>();
    // An unreadable body or one that is not JSON ends the whole check, while JSON that is no valid
    // manifest only passes the turn to the next feed.
    if (!response.body) return base::fail(response.read_error);
    auto document = nlohmann::json::parse(*response.body, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return base::fail("error decoding response body: not JSON");
    auto manifest = read_manifest(document);
    if (!manifest) {
      last_failure = std::move(manifest.error().message);
      continue;
    }
    last_failure.reset();
    kept = std::move(*manifest);
    break;
  }
  if (!kept)
    return base::fail(
        last_failure.value_or("Could not fetch a valid release JSON from the remote"));

  // The package is chosen even when the release is not newer, so that a
  // manifest without a package for this machine always shows as a failure.
  const auto candidates = candidate_keys(settings.package_kind);
  auto package = choose_package(*kept, candidates);
  if (!package) return base::fail(missing_platforms_message(candidates));
  // An equal or older release counts as no update.
  if (!(kept->version > settings.current_version)) return std::optional<UpdateRecord>();

  UpdateRecord record;
  record.version = kept->version.to_string();
  record.current_version = settings.current_version.to_string();
  record.download_url = package->url;
  record.signature = package->signature;
  record.public_key = settings.public_key;
  record.program_path = settings.program_path;
  record.trust_file = settings.trust_file;
  return std::optional<UpdateRecord>(std::move(record));
}

// A null or empty reason gets the placeholder, so 599 with null reads "599 <unknown status code>".
std::string download_status_message(int status, const char* reason_phrase) {
  const std::string reason =
      reason_phrase != nullptr && *reason_phrase ? reason_phrase : "<unknown status code>";
  return "`Download request failed with status: " + std::to_string(status) + " " + reason + "`";
}

}  // namespace tevani::update
