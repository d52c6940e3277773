// System-wide keyboard shortcuts on X11: key grabs on the root window, read
// on a listener thread of the service's own with its own display connection.
// libX11 is loaded at run time; without an X display every registration
// fails and the program keeps running.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace tevani::platform {

struct KeyCombo {
  unsigned modifiers = 0;  // X11 masks: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 (Super) 64
  std::string keysym;      // an X11 keysym name, e.g. "space"
};

struct ShortcutEvent {
  unsigned id = 0;
  bool pressed = false;  // false: released
};

class GlobalShortcuts {
 public:
  // Called on the listener thread, once per press and once per release.
  using Handler = std::function<void(const ShortcutEvent&)>;

  static std::shared_ptr<GlobalShortcuts> start(Handler handler);
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Grabs the combination (also with Caps Lock and Num Lock on) and waits for
  // the listener's answer. `text` names it in messages.
  base::Result<unsigned> register_shortcut(const KeyCombo& combo, const std::string& text);

  struct State;

 private:
  explicit GlobalShortcuts(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tevani::platform
