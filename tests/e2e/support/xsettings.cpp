/*
 * Publishes integer settings as one binary property on an unmapped window that owns the settings
 * selection. The constructor writes an empty set, takes the selection, then announces itself; each
 * later set() rewrites and resends the whole property.
 */
#include "xsettings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tevani::e2e {
namespace {

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char bytes[4];
  std::memcpy(bytes, &value, 4);  // in this machine's order, which the first byte announces
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

SettingsManager::SettingsManager(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  // Comes before the selection is taken, so a program that finds the owner can read a complete
  // property at once.
  publish();
  const Atom selection = XInternAtom(display_, "_XSETTINGS_S0", False);
  XSetSelectionOwner(display_, selection, window_, CurrentTime);
  // Programs learn of a new manager from a message to the root window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = DefaultRootWindow(display_);
  event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = static_cast<long>(selection);
  event.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(display_, DefaultRootWindow(display_), False, StructureNotifyMask, &event);
  XSync(display_, False);
}

SettingsManager::~SettingsManager() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void SettingsManager::set(const std::string& name, int value) {
  values_[name] = value;
  publish();
}

void SettingsManager::publish() {
  const std::uint32_t one = 1;
  unsigned char first = 0;
  // The lowest-addressed byte of 1 is 1 only on a little-endian machine.
  std::memcpy(&first, &one, 1);
  std::vector<unsigned char> data{static_cast<unsigned char>(first == 1 ? LSBFirst : MSBFirst), 0,
                                  0, 0};
  // Grows with each publication, starting at 1, so readers can tell a new one from the last.
  put32(data, ++serial_);
  put32(data, static_cast<std::uint32_t>(values_.size()));
  // Each record starts on a multiple of 4, after a 12-byte header. "Gdk/WindowScalingFactor" has
  // 23 bytes: 4 + 23 = 27, padded to 28, plus serial and value makes 36.
  for (const auto& [name, value] : values_) {
    data.push_back(0);  // an integer
    data.push_back(0);
    const auto length = static_cast<std::uint16_t>(name.size());
    unsigned char bytes[2];
    std::memcpy(bytes, &length, 2);
    data.insert(data.end(), bytes, bytes + 2);
    data.insert(data.end(), name.begin(), name.end());
    while (data.size() % 4 != 0) data.push_back(0);
    // Every setting gets the newest serial, including those whose value did not change.
    put32(data, serial_);
    put32(data, static_cast<std::uint32_t>(value));
  }
  const Atom settings = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(display_, window_, settings, settings, 8, PropModeReplace, data.data(),
                  static_cast<int>(data.size()));
  XSync(display_, False);
}

}  // namespace tevani::e2e
