/*
 * Plays the source side of an X drag by exchanging client messages with one target window; the
 * real pointer never moves. Call enter() first, since it records the target that the later
 * messages go to, then move_to(), then drop() or leave(). Replies and requests for the data are
 * both handled in wait_for(), so the URI list is served only while move_to() or drop() is waiting.
 */
#include "xdnd.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <stdexcept>

namespace tevani::e2e {
namespace {

// Sent in the top byte of a word, 5 << 24 = 0x05000000. Version 5 is also what gives XdndFinished
// the accepted bit that drop() reads.
constexpr long protocol_version = 5;

}  // namespace

DragSource::DragSource(const std::string& display, std::vector<std::string> uris)
    : display_(XOpenDisplay(display.c_str())), uris_(std::move(uris)) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  // An unmapped window of its own carries the drag, as a file manager's would.
  source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  // Ownership has to be in place before a drag starts: the target asks the selection's owner for
  // the data.
  XSetSelectionOwner(display_, atom("XdndSelection"), source_, CurrentTime);
  XSync(display_, False);
}

DragSource::~DragSource() {
  XDestroyWindow(display_, source_);
  XCloseDisplay(display_);
}

unsigned long DragSource::atom(const char* name) { return XInternAtom(display_, name, False); }

void DragSource::send(const char* message, const std::vector<long>& data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target_;
  event.xclient.message_type = atom(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source_);
  // The source window takes slot 0, so data[i] lands in slot i + 1. Values past the fourth are
  // dropped and unset slots stay zero.
  for (std::size_t i = 0; i < data.size() && i < 4; ++i) event.xclient.data.l[i + 1] = data[i];
  XSendEvent(display_, target_, False, NoEventMask, &event);
  XFlush(display_);
}

void DragSource::enter(unsigned long target) {
  target_ = target;
  // One type only, so the list fits in the message.
  send("XdndEnter", {protocol_version << 24, static_cast<long>(atom("text/uri-list")), 0, 0});
}

std::optional<bool> DragSource::move_to(int x, int y, std::chrono::milliseconds timeout) {
  // Root coordinates share one word: 300,200 becomes 0x012C00C8. The mask keeps a negative y from
  // overwriting x.
  send("XdndPosition", {0, (static_cast<long>(x) << 16) | (y & 0xffff), CurrentTime,
                        static_cast<long>(atom("XdndActionCopy"))});
  auto status = wait_for("XdndStatus", timeout);
  if (!status) return std::nullopt;
  return ((*status)[1] & 1) != 0;
}

std::optional<bool> DragSource::drop(std::chrono::milliseconds timeout) {
  send("XdndDrop", {0, CurrentTime});
  // The target fetches the list between these two messages, so the timeout covers the transfer
  // too.
  auto finished = wait_for("XdndFinished", timeout);
  if (!finished) return std::nullopt;
  return ((*finished)[1] & 1) != 0;
}

void DragSource::leave() { send("XdndLeave", {0}); }

// Events other than the wanted message and selection requests are discarded. The queue is drained
// at least once, even with a zero timeout.
std::optional<std::vector<long>> DragSource::wait_for(const char* message,
                                                      std::chrono::milliseconds timeout) {
  const Atom wanted = atom(message);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Xlib may already have buffered events that poll() on the socket cannot see, so the queue is
    // emptied before waiting.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == SelectionRequest) {
        // The window asks for the list: written on its property, then announced.
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so for targets other
        // than text/uri-list.
        reply.xselection.property = None;
        if (request.target == atom("text/uri-list")) {
          std::string list;
          for (const auto& uri : uris_) list += uri + "\r\n";
          XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                          static_cast<int>(list.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
      } else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
        return std::vector<long>(event.xclient.data.l, event.xclient.data.l + 5);
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
  }
}

}  // namespace tevani::e2e
