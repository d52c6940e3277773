// A private headless desktop for one test: an Xvfb display with a window
// manager, a session bus of its own, and a home with its own XDG folders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process.hpp"

namespace tevani::e2e {

class Desktop {
 public:
  Desktop();  // throws std::runtime_error when a part cannot be started
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_home() const { return home_ / ".config"; }
  std::filesystem::path data_home() const { return home_ / ".local/share"; }

  std::filesystem::path downloads() const { return home_ / "Downloads"; }

  // The environment a desktop program sees here.
  Environment environment() const;

  // Registers a stand-in default handler for http, https, mailto and tel that
  // records every URL it is started with; opened_urls() reads them back.
  void install_url_handler();
  std::vector<std::string> opened_urls() const;
  // Registers stand-in default handlers for what a page must never start
  // through the shell: programs' URL schemes (smb, ssh, editors, games...)
  // and the file types a file: URL opens (text, folders, executables,
  // libraries, scripts...). Each records what it was started with, read back
  // by trapped_starts().
  void install_trap_handlers();
  std::vector<std::string> trapped_starts() const;
  // The URL schemes and file types the trap handlers are registered for.
  static const std::vector<std::string>& trapped_types();
  // Forgets the user's download folder, as on an account without one.
  void remove_download_folder_setting();

 private:
  std::filesystem::path root_;  // everything of this desktop lives below it
  std::filesystem::path home_;
  std::string display_;
  std::string bus_address_;
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> window_manager_;
  std::unique_ptr<Process> bus_;
  // Registers a handler that appends each argument it gets to `record` and
  // makes it the default for these types; the defaults so far stay.
  void install_recorder(const std::string& name, const std::filesystem::path& record,
                        const std::vector<std::string>& types);
  std::vector<std::pair<std::string, std::string>> defaults_;  // type -> desktop entry
};

}  // namespace tevani::e2e
