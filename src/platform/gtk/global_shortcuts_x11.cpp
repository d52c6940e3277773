// Global shortcuts as X11 key grabs. Every Xlib call happens on the listener
// thread: registrations are handed to it and answered from there.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace tevani::platform {
namespace {

// The few libX11 functions the service needs, resolved at run time.
struct Xlib {
  // The handle is kept for the life of the process and never passed to dlclose, so the function
  // pointers below stay valid once load() has filled them in.
  void* library = nullptr;
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  Window (*default_root_window)(Display*) = nullptr;
  int (*connection_number)(Display*) = nullptr;
  KeySym (*string_to_keysym)(const char*) = nullptr;
  KeyCode (*keysym_to_keycode)(Display*, KeySym) = nullptr;
  int (*grab_key)(Display*, int, unsigned, Window, Bool, int, int) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next_event)(Display*, XEvent*) = nullptr;
  XErrorHandler (*set_error_handler)(XErrorHandler) = nullptr;
  Bool (*detectable_auto_repeat)(Display*, Bool, Bool*) = nullptr;

  // Returns false when the library or one of the listed symbols is missing. The chain of && stops
  // at the first failed lookup and leaves the later pointers null, so nothing here may be called
  // unless load() returned true.
  bool load() {
    library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    auto get = [this](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      return function != nullptr;
    };
    return get(open_display, "XOpenDisplay") && get(close_display, "XCloseDisplay") &&
           get(default_root_window, "XDefaultRootWindow") &&
           get(connection_number, "XConnectionNumber") &&
           get(string_to_keysym, "XStringToKeysym") && get(keysym_to_keycode, "XKeysymToKeycode") &&
           get(grab_key, "XGrabKey") && get(sync, "XSync") && get(pending, "XPending") &&
           get(next_event, "XNextEvent") && get(set_error_handler, "XSetErrorHandler") &&
           get(detectable_auto_repeat, "XkbSetDetectableAutoRepeat");
  }
};

// The modifier bits that decide whether an event matches a shortcut. Caps Lock (LockMask) and
// Mod2Mask, usually Num Lock, are left out, so their state never prevents a match.
constexpr unsigned compared_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// X matches a grab's modifiers exactly, so a shortcut is grabbed once per lock state.
// Control+Shift is 4|1 = 5 and is grabbed as 5, 7, 21 and 23.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Errors of our grabs are collected here while the handler is installed.
std::atomic<Display*> grabbing_display{nullptr};
// Set by on_x_error and read by grab() after its XSync; grab() clears it before each attempt.
std::atomic<bool> grab_refused{false};
XErrorHandler previous_handler = nullptr;

// Xlib has one error handler for the whole process, so errors of other connections can arrive here
// during a grab; those go on to the handler that was installed before. On our own display
// BadAccess means that another client holds the combination.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == grabbing_display.load()) {
    if (error->error_code == BadAccess) grab_refused = true;
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

// A registered shortcut. It is stored once with its plain modifiers, although the server holds
// four grabs for it.
struct Grab {
  unsigned id;
  KeyCode keycode;
  unsigned modifiers;
  bool pressed = false;
};

// A registration on its way to the listener thread; the promise carries the new id or the error
// back to the waiting caller.
struct Request {
  KeyCombo combo;
  std::string text;
  std::promise<base::Result<unsigned>> answer;
};

// Everything the listener shares with its owner. The mutex guards only the request queue; the
// handler, the function table, the display and the pipe are set before the thread starts.
struct GrabState {
  GlobalShortcuts::Handler handler;
  Xlib x;
  Display* display = nullptr;
  int wake[2] = {-1, -1};
  std::thread listener;
  std::mutex mutex;
  std::deque<Request> requests;
  std::atomic<bool> stopping{false};
  std::vector<Grab> grabs;  // listener thread only
  unsigned next_id = 1;

  // Runs on the listener thread. Ids start at 1 and advance only on success, so a refused
  // combination uses up no id.
  base::Result<unsigned> grab(const KeyCombo& combo, const std::string& text) {
    const KeySym keysym = x.string_to_keysym(combo.keysym.c_str());
    const KeyCode keycode = keysym == NoSymbol ? 0 : x.keysym_to_keycode(display, keysym);
    if (keycode == 0) return base::fail("no key for " + text + " on this keyboard");
    // The server refuses only combinations held by other clients, so a repeat of one of our own
    // has to be found here. Keycodes are compared, so two keysyms on the same key count as the
    // same shortcut.
    for (const Grab& existing : grabs)
      if (existing.keycode == keycode && existing.modifiers == combo.modifiers)
        return base::fail("HotKey already registered: " + text);
    const Window root = x.default_root_window(display);
    grab_refused = false;
    grabbing_display = display;
    previous_handler = x.set_error_handler(on_x_error);
    for (unsigned variant : lock_variants)
      x.grab_key(display, keycode, combo.modifiers | variant, root, False, GrabModeAsync,
                 GrabModeAsync);
    // XGrabKey only queues a request. The round trip makes the server process all four and
    // delivers their errors while on_x_error is still installed; without it a refusal would reach
    // the previous handler and the grab would look successful. False keeps key events that are
    // already queued.
    x.sync(display, False);
    x.set_error_handler(previous_handler);
    grabbing_display = nullptr;
    if (grab_refused) return base::fail("HotKey already registered: " + text);
    grabs.push_back({next_id, keycode, combo.modifiers});
    return next_id++;
  }

  // Takes the whole queue under the lock and answers outside it, so that callers can queue more
  // while a grab waits for the server.
  void serve_requests() {
    std::deque<Request> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(requests);
    }
    for (Request& request : taken) request.answer.set_value(grab(request.combo, request.text));
  }

  void dispatch(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    // With both locks on, Control+Shift arrives as 23; masking leaves 5, the value stored in the
    // grab.
    const unsigned state = event.xkey.state & compared_modifiers;
    for (Grab& grab : grabs) {
      if (grab.keycode != event.xkey.keycode) continue;
      if (event.type == KeyPress && state == grab.modifiers && !grab.pressed) {
        // Auto-repeat sends more presses without releases: one press fires once.
        grab.pressed = true;
        handler({grab.id, true, {}});
      } else if (event.type == KeyRelease && grab.pressed) {
        // The release is matched by keycode alone, because the user may let go of Control before
        // the key and the modifiers would then no longer match.
        grab.pressed = false;
        handler({grab.id, false, {}});
      }
    }
  }

  // The listener's loop: answer registrations, deliver queued events, then sleep until the X
  // connection or the pipe has something to read.
  void run() {
    const int fd = x.connection_number(display);
    while (!stopping) {
      serve_requests();
      // This must come after serve_requests: the XSync in a grab can move events from the socket
      // into Xlib's own queue, where poll would not see them. Checking the count first also keeps
      // XNextEvent from blocking.
      while (x.pending(display) > 0) {
        XEvent event;
        x.next_event(display, &event);
        dispatch(event);
      }
      pollfd waits[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
      if (waits[1].revents & POLLIN) {
        char drained[64];
        // Empties the non-blocking pipe, so that several wake-ups collapse into one pass. A short
        // read or an error ends the loop.
        while (read(wake[0], drained, sizeof drained) == static_cast<ssize_t>(sizeof drained)) {
        }
      }
    }
    // Registrations that were queued but not served get an error, which releases the callers
    // waiting on their futures.
    std::lock_guard lock(mutex);
    for (Request& request : requests)
      request.answer.set_value(base::fail("the shortcut service stopped"));
    requests.clear();
  }
};

// Key grabs on the root window, served by a listener thread with a display
// connection of its own.
class KeyGrabs final : public GlobalShortcuts {
 public:
  explicit KeyGrabs(std::unique_ptr<GrabState> state) : state_(std::move(state)) {}

  ~KeyGrabs() override {
    // The flag is set before the byte is written, so the woken listener sees it. The display and
    // the pipe are closed only after the join, because the thread uses both until it ends.
    state_->stopping = true;
    const char wake = 1;
    (void)!write(state_->wake[1], &wake, 1);
    state_->listener.join();
    state_->x.close_display(state_->display);
    for (int fd : state_->wake) close(fd);
  }

  ShortcutMechanism mechanism() const override { return ShortcutMechanism::key_grab; }

  // Blocks until the listener has answered. The handler runs on that same thread, so calling this
  // from inside the handler would wait forever.
  base::Result<unsigned> register_shortcut(const ShortcutRequest& request) override {
    std::future<base::Result<unsigned>> answer;
    {
      std::lock_guard lock(state_->mutex);
      state_->requests.push_back({request.combo, request.text, {}});
      // The future is taken under the lock, since the listener may move the request out of the
      // queue as soon as the lock is released.
      answer = state_->requests.back().answer.get_future();
    }
    const char wake = 1;
    (void)!write(state_->wake[1], &wake, 1);
    return answer.get();
  }

 private:
  std::unique_ptr<GrabState> state_;
};

}  // namespace

namespace detail {

base::Result<std::shared_ptr<GlobalShortcuts>> start_key_grabs(GlobalShortcuts::Handler handler) {
  auto state = std::make_unique<GrabState>();
  state->handler = std::move(handler);
  if (!state->x.load()) return base::fail("libX11 is not available");
  const char* name = getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return base::fail("no X display");
  state->display = state->x.open_display(name);
  if (state->display == nullptr)
    return base::fail(std::string("cannot open the X display ") + name);
  // GrabState has no destructor that closes the display, so this failure path does it by hand.
  if (pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    state->x.close_display(state->display);
    return base::fail("cannot create the listener's pipe");
  }
  // Asks for a held key to repeat as presses only. Ordinary auto-repeat inserts releases, which
  // would reset pressed in dispatch and fire the shortcut again and again.
  Bool supported = False;
  state->x.detectable_auto_repeat(state->display, True, &supported);
  // The state lives on the heap, so this pointer stays valid when its unique_ptr moves into
  // KeyGrabs below.
  GrabState* raw = state.get();
  state->listener = std::thread([raw] {
    pthread_setname_np(pthread_self(), "shortcuts");
    raw->run();
  });
  return std::shared_ptr<GlobalShortcuts>(std::make_shared<KeyGrabs>(std::move(state)));
}

}  // namespace detail
}  // namespace tevani::platform
