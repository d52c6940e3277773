// The update service as the shell uses it: settings from the build, the
// check against the feed, the verified download, and the background watcher
// that parks a downloaded update for the tray's restart.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/poison_lock.hpp"
#include "platform/app.hpp"
#include "update/check.hpp"
#include "update/update_record.hpp"

namespace tevani::update {

// The most read from the feed: a manifest is a few hundred bytes and a
// package some tens of MiB; a longer or longer-announced body ends the check.
inline constexpr std::uint64_t manifest_limit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t package_limit = std::uint64_t{1} << 30;
inline constexpr const char* manifest_too_long = "the update manifest is larger than 1 MiB";
inline constexpr const char* package_too_long = "the update package is larger than 1 GiB";

// Registers the settings with the application; fails when a feed URL is not
// https. Also makes sure the certificate-store variables name the system store.
base::Result<void> register_update_service(const platform::App& app);

// Sets SSL_CERT_FILE and SSL_CERT_DIR to the Debian-style system store when
// they are unset and that store exists; elsewhere they stay unset.
void ensure_certificate_store();

base::Result<std::optional<UpdateRecord>> check(const UpdateSettings& settings);
// The package bytes, only once their signature has been verified.
base::Result<std::vector<std::uint8_t>> download(const UpdateRecord& record);

// What one cycle does, handed in so that the cycle's rules stand on their own.
struct CycleSteps {
  std::function<base::Result<std::optional<UpdateRecord>>()> check;
  std::function<base::Result<std::vector<std::uint8_t>>(const UpdateRecord&)> download;
  std::function<void(const std::string& label)> offer;  // the tray item's new label
};

// One cycle: nothing at all when an update is already pending; otherwise
// check, download, park the verified update, then offer it. The lock is held
// only to look and to store, never across the network.
base::Result<void> run_cycle(base::PoisonLock<std::optional<PendingUpdate>>& pending,
                             const CycleSteps& steps);

// The cycle of the running shell, with the feed, the download and the tray.
base::Result<void> fetch_update(const platform::App& app);

// Runs a cycle with every exception it throws turned into a failure, so that
// running out of memory or any other surprise ends only that cycle. Throws
// only when even the failure's message cannot be made.
base::Result<void> contain_failures(const std::function<base::Result<void>()>& cycle);

// The watcher's rules, with its clock handed in: a cycle now, then one after
// every pause. A failed cycle is reported and the next comes all the same.
struct Watch {
  std::function<base::Result<void>()> cycle;
  std::function<void(const std::string& message)> report;
  // Waits `interval`; false ends the watch (the running shell's never does).
  std::function<bool(std::chrono::seconds interval)> pause;
};
void watch(const Watch& rules, std::chrono::seconds interval);

// Starts the detached task that watches the feed with the interval of the
// configuration record (six hours as shipped).
void watch_for_updates(const platform::App& app);

}  // namespace tevani::update
