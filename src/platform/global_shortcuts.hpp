// System-wide keyboard shortcuts, by whatever the desktop allows: key grabs
// on the root window of an X11 session, or the desktop's global-shortcuts
// portal on Wayland (where grabs never fire) and on an X11 session that
// allows no grab. Where neither exists every registration fails and the
// program keeps running.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace tevani::platform {

struct KeyCombo {
  unsigned modifiers = 0;  // X11 masks: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 (Super) 64
  std::string keysym;      // an X11 key symbol name, e.g. "space"
};

struct ShortcutRequest {
  std::string id;           // the desktop's name for it, stable across runs: "capture"
  std::string description;  // what the desktop shows the user it does: "New note"
  KeyCombo combo;
  std::string trigger;  // the combination in the portal's notation: "CTRL+SHIFT+space"
  std::string text;     // the combination as the user wrote it, for messages
};

struct ShortcutEvent {
  unsigned id = 0;
  bool pressed = false;  // false: released
  // The desktop's consent to give a window the focus (Wayland), when it sent one.
  std::string activation_token;
};

// What the desktop made of a shortcut: the trigger as it describes it to the
// user (empty when it left the shortcut without one), or why it bound
// nothing.
struct ShortcutBinding {
  unsigned id = 0;
  base::Result<std::string> trigger;
};

enum class ShortcutMechanism {
  key_grab,  // answered at once; the combination is the one asked for
  portal,    // the desktop binds, perhaps after asking the user, and says so later
};

class GlobalShortcuts {
 public:
  // Called once per press and once per release; on the listener's thread
  // with key grabs, on the main thread with the portal.
  using Handler = std::function<void(const ShortcutEvent&)>;
  // The portal's answers and later changes, on the main thread.
  using BindingHandler = std::function<void(const ShortcutBinding&)>;

  // Chooses key grabs on an X11 session and the portal otherwise. Main
  // thread, once the display is open.
  static std::shared_ptr<GlobalShortcuts> start(Handler handler, BindingHandler bindings);
  virtual ~GlobalShortcuts() = default;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  virtual ShortcutMechanism mechanism() const = 0;
  // Key grabs: grabs the combination (also with Caps Lock and Num Lock on)
  // and waits for the listener's answer. Portal: asks the desktop to bind
  // the shortcut and answers with its id at once; the desktop's answer comes
  // through the binding handler.
  virtual base::Result<unsigned> register_shortcut(const ShortcutRequest& request) = 0;

 protected:
  GlobalShortcuts() = default;
};

namespace detail {
// The two ways, for start() to choose from. Key grabs fail to start without
// an X display; the portal starts always and reports a missing desktop
// service through the binding handler.
base::Result<std::shared_ptr<GlobalShortcuts>> start_key_grabs(GlobalShortcuts::Handler handler);
std::shared_ptr<GlobalShortcuts> start_portal_shortcuts(GlobalShortcuts::Handler handler,
                                                        GlobalShortcuts::BindingHandler bindings);
}  // namespace detail

}  // namespace tevani::platform
