#include "capture/shortcut.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/accelerator.hpp"
#include "capture/capture_window.hpp"
#include "capture/settings.hpp"
#include "core/dirs.hpp"
#include "platform/global_shortcuts.hpp"

namespace tevani::capture {
namespace {

std::optional<std::string> read_configured_shortcut() {
  auto dir = core::app_dir(core::UserDir::config);
  if (!dir) return std::nullopt;
  std::ifstream file(*dir / "settings.json", std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return configured_shortcut(bytes);
}

}  // namespace

void start_shortcut_service(platform::App& app) {
  app.manage(platform::GlobalShortcuts::start([app](const platform::ShortcutEvent& event) mutable {
    if (event.pressed) show_capture(app);
  }));
}

std::optional<std::string> register_capture_shortcut(platform::App& app) {
  std::vector<std::string> candidates;
  if (auto configured = read_configured_shortcut()) candidates.push_back(*configured);
  candidates.emplace_back(default_shortcut);
  auto& shortcuts = app.state<platform::GlobalShortcuts>();
  for (const std::string& candidate : candidates) {
    auto parsed = parse_accelerator(candidate);
    if (!parsed) {
      std::fprintf(stderr, "[capture] invalid shortcut %s\n", quote(candidate).c_str());
      continue;
    }
    const Accelerator& accelerator = *parsed;
    auto registered =
        shortcuts.register_shortcut({accelerator.modifiers, accelerator.keysym}, candidate);
    if (!registered) {
      std::fprintf(stderr, "[capture] could not register %s: %s\n", quote(candidate).c_str(),
                   registered.error().message.c_str());
      continue;
    }
    return candidate;
  }
  return std::nullopt;
}

}  // namespace tevani::capture
