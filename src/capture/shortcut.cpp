/*
 * Takes the capture shortcut's text from settings.json or the default, parses it and asks the
 * global-shortcut service for it; a press then goes to show_capture. start_shortcut_service has to
 * run before register_capture_shortcut, which fetches the service from the application's state.
 * That state also carries the text sent to the portal, so the binding handler can name it if the
 * binding fails.
 */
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

// The shortcut the portal was asked to bind, named in its messages.
struct PortalShortcut {
  std::string text;
};

// The text may come from the user's file, so quote escapes its line breaks and control characters
// before printing.
void report_unregistered(const std::string& text, const std::string& why) {
  std::fprintf(stderr, "[capture] could not register %s: %s\n", quote(text).c_str(), why.c_str());
  std::fflush(stderr);
}

}  // namespace

void start_shortcut_service(platform::App& app, const TriggerListener& triggers) {
  auto on_binding = [app, triggers](const platform::ShortcutBinding& binding) {
    if (!binding.trigger) {
      // This record is stored only when register_capture_shortcut takes the portal path; without
      // it nothing is printed, but the listener is still told.
      if (const auto* asked = app.try_state<PortalShortcut>())
        report_unregistered(asked->text, binding.trigger.error().message);
      triggers(std::nullopt);
      return;
    }
    triggers(binding.trigger->empty() ? std::nullopt : std::optional(*binding.trigger));
  };
  app.manage(platform::GlobalShortcuts::start(
      [app](const platform::ShortcutEvent& event) mutable {
        // Releases are ignored: show_capture hides a window already in front, so acting on both
        // could undo the press.
        if (event.pressed) show_capture(app, event.activation_token);
      },
      std::move(on_binding)));
}

std::optional<std::string> register_capture_shortcut(platform::App& app) {
  std::vector<std::string> candidates;
  if (auto configured = read_configured_shortcut()) candidates.push_back(*configured);
  candidates.emplace_back(default_shortcut);
  auto& shortcuts = app.state<platform::GlobalShortcuts>();
  const bool portal = shortcuts.mechanism() == platform::ShortcutMechanism::portal;
  // A configured "Ctrl+" fails to parse, its last part being empty, so the default is tried next.
  // A refused registration moves on likewise, except on the portal.
  for (const std::string& candidate : candidates) {
    auto parsed = parse_accelerator(candidate);
    if (!parsed) {
      std::fprintf(stderr, "[capture] invalid shortcut %s\n", quote(candidate).c_str());
      continue;
    }
    const Accelerator& accelerator = *parsed;
    // The portal's trouble is not this combination's: the first one that reads goes to it.
    if (portal) app.manage(std::make_shared<PortalShortcut>(PortalShortcut{candidate}));
    // On the portal the record must be stored before this request, since on_binding reads it to
    // report a failure.
    auto registered = shortcuts.register_shortcut({shortcut_id,
                                                   shortcut_description,
                                                   {accelerator.modifiers, accelerator.keysym},
                                                   portal_trigger(accelerator),
                                                   candidate});
    if (!registered) {
      report_unregistered(candidate, registered.error().message);
      if (portal) break;
      continue;
    }
    if (portal) break;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace tevani::capture
