#include "update/service.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/identity.hpp"
#include "core/shell_state.hpp"
#include "platform/http.hpp"
#include "platform/process.hpp"
#include "tevani/build_settings.hpp"
#include "update/package_kind.hpp"
#include "update/signature.hpp"
#include "update/update_log.hpp"

namespace tevani::update {
namespace {

constexpr const char* system_cert_file = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* system_cert_dir = "/etc/ssl/certs";
constexpr auto cycle_interval = std::chrono::seconds(21'600);

std::string user_agent() { return std::string(core::product_name) + "/" + core::version; }

std::filesystem::path trust_store() {
  const char* file = std::getenv("SSL_CERT_FILE");
  return file != nullptr && *file != '\0' ? std::filesystem::path(file) : std::filesystem::path(system_cert_file);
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

}  // namespace

void ensure_certificate_store() {
  // Only ever sets what is unset, so later calls write nothing.
  if (std::getenv("SSL_CERT_FILE") == nullptr) setenv("SSL_CERT_FILE", system_cert_file, 0);
  if (std::getenv("SSL_CERT_DIR") == nullptr) setenv("SSL_CERT_DIR", system_cert_dir, 0);
}

platform::Result<void> register_update_service(const platform::App& app) {
  UpdateSettings settings;
  settings.feed_urls = {build::update_endpoint};
  if (auto secure = check_endpoints(settings.feed_urls); !secure) return secure;
  settings.public_key = build::update_pubkey;
  std::string error;
  auto current = platform::parse_version(core::version, error);
  if (!current) return platform::fail(error);
  settings.current_version = *current;
  settings.package_kind = packaged_kind();
  // The file an installation replaces, as captured at start-up: a trusted
  // AppImage, otherwise the running executable.
  auto program = platform::program_file();
  if (!program) return std::unexpected(program.error());
  settings.program_path = program->path;
  // Set here, on the main thread, before any worker reads the environment.
  ensure_certificate_store();
  app.manage(std::make_shared<const UpdateSettings>(std::move(settings)));
  return {};
}

platform::Result<std::optional<UpdateRecord>> check(const UpdateSettings& settings) {
  ensure_certificate_store();
  return check_for_update(settings, [](const std::string& url, const std::map<std::string, std::string>& headers) {
    FeedResponse feed;
    std::string body;
    auto response = platform::http_get({url, headers, user_agent(), trust_store()}, nullptr,
                                       [&](std::span<const std::uint8_t> chunk) { body.append(chunk.begin(), chunk.end()); });
    if (!response) {
      // Without a status nothing arrived; with one, the body broke off.
      feed.transport_error = response.error().message;
      return feed;
    }
    feed.status = response->status;
    feed.body = std::move(body);
    return feed;
  });
}

platform::Result<std::vector<std::uint8_t>> download(const UpdateRecord& record) {
  std::vector<std::uint8_t> package;
  std::optional<std::string> refused;
  auto response = platform::http_get(
      {record.download_url, {{"Accept", "application/octet-stream"}}, user_agent(), trust_store()},
      [&](const platform::HttpResponse& head) {
        if (head.status < 200 || head.status > 299) {
          const auto phrase = platform::http_reason_phrase(head.status);
          refused = download_status_message(head.status, phrase ? phrase->c_str() : nullptr);
          return false;
        }
        // One allocation of the announced size keeps the peak near the package's size.
        if (auto length = content_length(head); length && *length <= (std::uint64_t{1} << 32))
          package.reserve(static_cast<std::size_t>(*length));
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) { package.insert(package.end(), chunk.begin(), chunk.end()); });
  if (!response) return std::unexpected(response.error());
  if (refused) return platform::fail(*refused);
  if (auto verified = verify_signature(package, record.signature, record.public_key); !verified)
    return std::unexpected(verified.error());
  return package;
}

platform::Result<void> run_cycle(platform::PoisonLock<std::optional<PendingUpdate>>& pending,
                                 const CycleSteps& steps) {
  {
    auto slot = pending.lock();
    if (!slot) return platform::fail("the pending update is unavailable");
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
    if (!slot) return platform::fail("the pending update is unavailable");
    **slot = PendingUpdate{std::move(**found), std::move(*package)};
  }
  steps.offer(label);
  return {};
}

platform::Result<void> fetch_update(const platform::App& app) {
  auto& state = app.state<core::ShellState>();
  const auto* settings = app.try_state<const UpdateSettings>();
  if (settings == nullptr) return platform::fail("Updater does not have any endpoints set.");
  return run_cycle(state.pending_update,
                   {[settings] { return check(*settings); }, [](const UpdateRecord& record) { return download(record); },
                    [&state](const std::string& label) {
                      state.update_item.set_text(label);
                      state.update_item.set_enabled(true);
                    }});
}

void watch_for_updates(const platform::App& app) {
  std::thread([app] {
    pthread_setname_np(pthread_self(), "updater");
    // A background check: the windows come first, at start-up above all,
    // when the first page and the check would otherwise share the CPU.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    while (true) {
      if (auto cycle = fetch_update(app); !cycle) log_update_error(cycle.error().message);
      std::this_thread::sleep_for(cycle_interval);
    }
  }).detach();
}

}  // namespace tevani::update
