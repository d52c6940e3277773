/*
 * Turns parsed JSON into a Manifest, or into an error naming the field that was wrong. The small
 * readers check one field each, and read_manifest passes on the first failure, so a caller never
 * gets a half-filled result. A successful read sets exactly one of `platforms` and `package`, and
 * choose_package relies on that to tell the two shapes apart. Text is checked here but kept as the
 * feed wrote it, except for the version, which is parsed.
 */
#include "update/manifest.hpp"

#include "base/url.hpp"

namespace tevani::update {
namespace {

using base::fail;
using base::Result;

// The article is part of the name so that it fits the messages, as in "invalid type: a number,
// expected a string for `url`".
std::string type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "a string";
  }
}

// A null counts as present here, so it fails as a wrong type and not as a missing field.
Result<std::string> required_string(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(std::string("missing field `") + key + "`");
  if (!found->is_string())
    return fail(std::string("invalid type: ") + type_name(*found) + ", expected a string for `" +
                key + "`");
  return found->get<std::string>();
}

// A missing or null optional key is absent.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string())
    return fail(std::string("invalid type: ") + type_name(*found) + ", expected a string for `" +
                key + "`");
  return std::optional<std::string>(found->get<std::string>());
}

Result<std::string> absolute_url(const nlohmann::json& object, const char* key) {
  auto text = required_string(object, key);
  if (!text) return std::unexpected(text.error());
  // Parsing serves as a check only; the caller gets the text unchanged.
  if (!base::Url::parse(*text))
    return fail(std::string("invalid value for `") + key + "`: not an absolute URL");
  return *text;
}

Result<PackageEntry> read_entry(const nlohmann::json& value, const std::string& key) {
  if (!value.is_object())
    return fail("invalid type: " + type_name(value) + ", expected a platform entry for `" + key +
                "`");
  auto url = absolute_url(value, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = required_string(value, "signature");
  if (!signature) return std::unexpected(signature.error());
  return PackageEntry{*url, *signature};
}

}  // namespace

Result<Manifest> read_manifest(const nlohmann::json& document) {
  if (!document.is_object())
    return fail("invalid type: " + type_name(document) + ", expected a release manifest");
  // The version may come under either key, but having both is refused, even when their values
  // agree.
  const bool has_version = document.contains("version");
  if (has_version && document.contains("name")) return fail("duplicate field `version`");
  auto version_text = required_string(document, has_version ? "version" : "name");
  // With neither key present the lookup was for `name`, so its message is replaced by one that
  // asks for `version`.
  if (!version_text)
    return fail(has_version || document.contains("name") ? version_text.error().message
                                                         : "missing field `version`");
  // A view into version_text, which must outlive the parsing; "vv1.2.0" is read as 1.2.0, while a
  // capital V is left in place.
  std::string_view text = *version_text;
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = base::parse_version(text);
  if (!version) return std::unexpected(version.error());
  Manifest manifest;
  manifest.version = std::move(*version);

  auto notes = optional_string(document, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_string(document, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date) {
    // The parsed date is dropped, as it only proves the text valid.
    if (auto date = base::parse_rfc3339(**pub_date); !date)
      return fail("invalid value for `pub_date`: " + date.error().message);
    manifest.pub_date = std::move(*pub_date);
  }

  auto platforms = document.find("platforms");
  // A null `platforms` counts as absent and falls through to the single package. An empty object
  // does not: it gives a manifest with no entries, in which choose_package finds nothing.
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return fail("invalid type: " + type_name(*platforms) + ", expected a map for `platforms`");
    std::map<std::string, PackageEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_entry(value, key);
      // One bad entry refuses the whole manifest, even if it belongs to another platform.
      if (!entry) return std::unexpected(entry.error());
      entries.emplace(key, std::move(*entry));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }
  // The presence test must come first, because indexing a const JSON object with a missing key is
  // undefined. Testing null here too gives it the same message as a missing field.
  if (!document.contains("url") || document["url"].is_null())
    return fail("the `url` field was not set on the updater response");
  auto url = absolute_url(document, "url");
  if (!url) return std::unexpected(url.error());
  if (!document.contains("signature") || document["signature"].is_null())
    return fail("the `signature` field was not set on the updater response");
  auto signature = required_string(document, "signature");
  if (!signature) return std::unexpected(signature.error());
  manifest.package = PackageEntry{*url, *signature};
  return manifest;
}

std::optional<PackageEntry> choose_package(const Manifest& manifest,
                                           const std::vector<std::string>& candidates) {
  for (const auto& key : candidates) {
    // Tested inside the loop, so a single package is returned for the first key whatever it is,
    // but an empty candidate list gives nothing.
    if (manifest.package) return manifest.package;
    if (manifest.platforms)
      if (auto found = manifest.platforms->find(key); found != manifest.platforms->end())
        return found->second;
  }
  return std::nullopt;
}

}  // namespace tevani::update
