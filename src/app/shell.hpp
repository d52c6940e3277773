// The shell's spine: start-up, the one-time setup and the application-wide
// handlers that give the shell its lifecycle.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "platform/app.hpp"

namespace tevani::app {

// Starts the shell and never returns: the process ends inside.
[[noreturn]] void run();

// The same with another way of building the configuration record.
using ConfigFactory = std::function<base::Result<std::shared_ptr<const core::AppConfig>>()>;
[[noreturn]] void run_with(const ConfigFactory& build);

base::Result<void> setup_shell(platform::App& app);
void handle_run_event(platform::App& app, const platform::RunEvent& event);
void handle_second_instance(platform::App& app, const std::vector<std::string>& arguments,
                            const std::string& cwd);

// The text of a fatal start-up failure, as written to standard error.
std::string setup_failure_message(const base::Error& error);

// Fatal start-up errors end the process with this status.
inline constexpr int fatal_status = 101;

}  // namespace tevani::app
