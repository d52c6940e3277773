#include "update/service.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <thread>

#include "base/process.hpp"
#include "core/config.hpp"
#include "core/identity.hpp"
#include "platform/http.hpp"
#include "update/package_kind.hpp"
#include "update/signature.hpp"
#include "update/update_log.hpp"
#include "update/update_state.hpp"

namespace tevani::update {
namespace {

constexpr const char* system_cert_file = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* system_cert_dir = "/etc/ssl/certs";

std::string user_agent(const std::string& version) {
  return std::string(core::product_name) + "/" + version;
}

// An unsigned decimal, "+" allowed in front; anything else is no length.
std::optional<std::uint64_t> content_length(const platform::HttpResponse& response) {
  auto found = response.headers.find("content-length");
  if (found == response.headers.end()) return std::nullopt;
  std::string_view text = found->second;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Collects a body of at most `limit` bytes; one that is longer, or announced
// as longer, is refused with `too_long` and nothing more is read. Nothing is
// set aside for an announced length: memory follows the bytes that came.
template <class Bytes>
struct BoundedBody {
  std::uint64_t limit;
  const char* too_long;
  Bytes bytes;
  std::optional<std::string> refused;

  bool accepts(const platform::HttpResponse& head) {
    if (auto length = content_length(head); length && *length > limit) refused = too_long;
    return !refused;
  }
  bool add(std::span<const std::uint8_t> chunk) {
    if (chunk.size() > limit - bytes.size()) {
      refused = too_long;
      return false;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return true;
  }
};

// SSL_CERT_FILE as the user gave it, read before the shell sets anything.
std::optional<std::filesystem::path> user_trust_file() {
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return std::filesystem::path(file);
}

}  // namespace

void ensure_certificate_store() {
  // For the shell's own libraries only: programs it starts (and a restarted
  // shell, which would take them for the user's choice) get the environment
  // as the user left it. A path that does not exist is never named.
  std::error_code ignored;
  if (std::filesystem::is_regular_file(system_cert_file, ignored))
    base::set_own_variable("SSL_CERT_FILE", system_cert_file);
  if (std::filesystem::is_directory(system_cert_dir, ignored))
    base::set_own_variable("SSL_CERT_DIR", system_cert_dir);
}

base::Result<void> register_update_service(const platform::App& app) {
  const auto& config = app.state<const core::AppConfig>();
  UpdateSettings settings;
  settings.feed_urls = config.updater.endpoints;
  if (auto secure = check_endpoints(settings.feed_urls); !secure) return secure;
  settings.public_key = config.updater.public_key;
  auto current = base::parse_version(config.version);
  if (!current) return std::unexpected(current.error());
  settings.current_version = *current;
  settings.package_kind = packaged_kind();
  // The file an installation replaces, as captured at start-up: a trusted
  // AppImage, otherwise the running executable.
  auto program = base::program_file();
  if (!program) return std::unexpected(program.error());
  settings.program_path = program->path;
  settings.trust_file = user_trust_file();
  // Set here, once, on the main thread, before any worker reads the environment.
  ensure_certificate_store();
  app.manage(std::make_shared<const UpdateSettings>(std::move(settings)));
  return {};
}

base::Result<std::optional<UpdateRecord>> check(const UpdateSettings& settings) {
  return check_for_update(settings, [&settings](const std::string& url,
                                                const std::map<std::string, std::string>& headers) {
    FeedResponse feed;
    BoundedBody<std::string> body{manifest_limit, manifest_too_long, {}, {}};
    auto response = platform::http_get(
        {url, headers, user_agent(settings.current_version.to_string()), settings.trust_file},
        [&](const platform::HttpResponse& head) {
          // Only a manifest is worth reading.
          if (head.status < 200 || head.status > 299 || head.status == 204) return false;
          return body.accepts(head);
        },
        [&](std::span<const std::uint8_t> chunk) { return body.add(chunk); });
    if (!response) {
      // Without a status nothing arrived; with one, the body broke off.
      feed.transport_error = response.error().message;
      return feed;
    }
    feed.status = response->status;
    if (body.refused)
      feed.read_error = *body.refused;
    else
      feed.body = std::move(body.bytes);
    return feed;
  });
}

base::Result<std::vector<std::uint8_t>> download(const UpdateRecord& record) {
  BoundedBody<std::vector<std::uint8_t>> package{package_limit, package_too_long, {}, {}};
  std::optional<std::string> refused;
  auto response = platform::http_get(
      {record.download_url,
       {{"Accept", "application/octet-stream"}},
       user_agent(record.current_version),
       record.trust_file},
      [&](const platform::HttpResponse& head) {
        if (head.status < 200 || head.status > 299) {
          const auto phrase = platform::http_reason_phrase(head.status);
          refused = download_status_message(head.status, phrase ? phrase->c_str() : nullptr);
          return false;
        }
        return package.accepts(head);
      },
      [&](std::span<const std::uint8_t> chunk) { return package.add(chunk); });
  if (!response) return std::unexpected(response.error());
  if (refused) return base::fail(*refused);
  if (package.refused) return base::fail(*package.refused);
  if (auto verified = verify_signature(package.bytes, record.signature, record.public_key);
      !verified)
    return std::unexpected(verified.error());
  return std::move(package.bytes);
}

base::Result<void> run_cycle(base::PoisonLock<std::optional<PendingUpdate>>& pending,
                             const CycleSteps& steps) {
  {
    auto slot = pending.lock();
    if (!slot) return base::fail("the pending update is unavailable");
    // While an update waits, the feed hears nothing more from this run.
    if ((*slot)->has_value()) return {};
  }
  auto found = steps.check();
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  auto package = steps.download(**found);
  if (!package) return std::unexpected(package.error());
  const std::string label = "Restart to update to " + (*found)->version;
  {
    auto slot = pending.lock();
    if (!slot) return base::fail("the pending update is unavailable");
    **slot = PendingUpdate{std::move(**found), std::move(*package)};
  }
  steps.offer(label);
  return {};
}

base::Result<void> fetch_update(const platform::App& app) {
  auto& state = app.state<UpdateState>();
  const auto* settings = app.try_state<const UpdateSettings>();
  if (settings == nullptr) return base::fail("Updater does not have any endpoints set.");
  return run_cycle(state.pending_update,
                   {[settings] { return check(*settings); },
                    [](const UpdateRecord& record) { return download(record); },
                    [&state](const std::string& label) {
                      state.update_item.set_text(label);
                      state.update_item.set_enabled(true);
                    }});
}

base::Result<void> contain_failures(const std::function<base::Result<void>()>& cycle) {
  try {
    return cycle();
  } catch (const std::bad_alloc&) {
    return base::fail("out of memory during the update check");
  } catch (const std::exception& error) {
    return base::fail(std::string("the update check failed: ") + error.what());
  } catch (...) {
    return base::fail("the update check failed");
  }
}

void watch(const Watch& rules, std::chrono::seconds interval) {
  do {
    try {
      auto cycle = contain_failures(rules.cycle);
      if (!cycle) rules.report(cycle.error().message);
    } catch (...) {
      // Even the report could not be made (memory ran short again): a
      // fixed line that needs no memory, and the next cycle comes all the same.
      std::fputs("[updater] the update check failed\n", stderr);
    }
  } while (rules.pause(interval));
}

void watch_for_updates(const platform::App& app) {
  const std::chrono::seconds interval = app.state<const core::AppConfig>().updater.check_interval;
  std::thread([app, interval] {
    pthread_setname_np(pthread_self(), "updater");
    // A background check: the windows come first, at start-up above all,
    // when the first page and the check would otherwise share the CPU.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    watch({[&app] { return fetch_update(app); },
           [](const std::string& message) { log_update_error(message); },
           [](std::chrono::seconds pause) {
             std::this_thread::sleep_for(pause);
             return true;
           }},
          interval);
  }).detach();
}

}  // namespace tevani::update
