// A GLib main loop on a thread of its own, for the servers and stand-ins of
// a test: set up on that thread, served until stop(), torn down there.
#pragma once

#include <functional>
#include <string>
#include <thread>

// GLib's own names, declared ahead of its headers.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
// NOLINTEND(bugprone-reserved-identifier)

namespace tevani::e2e {

class LoopThread {
 public:
  LoopThread();
  ~LoopThread();  // stops the loop
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Runs `setup` on the new thread with the loop's context as its default;
  // it answers "" when ready or what went wrong, which start() then returns
  // (the thread has ended by then). `teardown` runs there after the loop.
  std::string start(std::function<std::string()> setup, std::function<void()> teardown = {});
  // Runs `work` on the loop's thread and waits for it to finish.
  void run(const std::function<void()>& work);
  // Ends the loop and waits for the thread; nothing when it is not running.
  void stop();

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace tevani::e2e
