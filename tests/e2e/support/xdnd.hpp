// A drag source on the test display that speaks the X drag-and-drop protocol
// to a window, as a file manager dragging files would: it enters the window
// with a list of URIs, moves over it, drops or leaves, and hands the list
// over when the window asks for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace tevani::e2e {

class DragSource {
 public:
  // Offers `uris` (as text/uri-list) from a connection of its own.
  DragSource(const std::string& display, std::vector<std::string> uris);
  ~DragSource();
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // Starts the drag over `target`, a top-level client window.
  void enter(unsigned long target);
  // Moves the pointer to a point of the screen and waits for the window's
  // answer: whether it would take the drop, or nothing when it did not answer.
  std::optional<bool> move_to(int x, int y,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Drops, serves the data, and waits for the window to say that it finished:
  // whether it took the drop, or nothing when it did not finish in time.
  std::optional<bool> drop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Leaves the window without dropping.
  void leave();

 private:
  // Handles events until a client message of this type arrives; its data.
  std::optional<std::vector<long>> wait_for(const char* message, std::chrono::milliseconds timeout);
  void send(const char* message, const std::vector<long>& data);
  unsigned long atom(const char* name);

  Display* display_;
  unsigned long source_ = 0;
  unsigned long target_ = 0;
  std::vector<std::string> uris_;
};

}  // namespace tevani::e2e
