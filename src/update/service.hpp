// The update service as the shell uses it: settings from the build, the
// check against the feed, the verified download, and the background watcher
// that parks a downloaded update for the tray's restart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/poison_lock.hpp"
#include "update/check.hpp"
#include "update/update_record.hpp"

namespace tevani::update {

// Registers the settings with the application; fails when a feed URL is not
// https. Also makes sure the certificate-store variables name the system store.
platform::Result<void> register_update_service(const platform::App& app);

// Sets SSL_CERT_FILE and SSL_CERT_DIR to the system store when they are unset.
void ensure_certificate_store();

platform::Result<std::optional<UpdateRecord>> check(const UpdateSettings& settings);
// The package bytes, only once their signature has been verified.
platform::Result<std::vector<std::uint8_t>> download(const UpdateRecord& record);

// What one cycle does, handed in so that the cycle's rules stand on their own.
struct CycleSteps {
  std::function<platform::Result<std::optional<UpdateRecord>>()> check;
  std::function<platform::Result<std::vector<std::uint8_t>>(const UpdateRecord&)> download;
  std::function<void(const std::string& label)> offer;  // the tray item's new label
};

// One cycle: nothing at all when an update is already pending; otherwise
// check, download, park the verified update, then offer it. The lock is held
// only to look and to store, never across the network.
platform::Result<void> run_cycle(platform::PoisonLock<std::optional<PendingUpdate>>& pending,
                                 const CycleSteps& steps);

// The cycle of the running shell, with the feed, the download and the tray.
platform::Result<void> fetch_update(const platform::App& app);

// Starts the detached task that runs a cycle now and every six hours.
void watch_for_updates(const platform::App& app);

}  // namespace tevani::update
