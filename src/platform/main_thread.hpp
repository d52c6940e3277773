// Reaching the main (GUI) thread from anywhere. `post` always queues,
// `invoke` runs inline when already on the main thread, and `query` waits for
// the main thread's answer. Every task is owned by the queue until it runs.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "base/error.hpp"

namespace tevani::platform::main_thread {

// Called once by the event loop's owner, on the thread that will run it.
void adopt_current();
bool is_current();

// Queues the task for the main thread's event loop. False once the loop has
// stopped accepting work (the process is exiting); the task is then dropped.
bool post(std::function<void()> task);

// Queues the task to run on the main thread once the delay has passed.
bool post_after(std::chrono::milliseconds delay, std::function<void()> task);
// Runs the task now when called on the main thread, otherwise posts it.
bool invoke(std::function<void()> task);

// Runs the task on the main thread and waits for its result. Fails when the
// event loop drops the task without running it.
template <class F>
auto query(F&& task) -> base::Result<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  if (is_current()) return task();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  // The promise breaks if the queue destroys the task unrun; that is the failure.
  bool queued =
      post([promise, task = std::forward<F>(task)]() mutable { promise->set_value(task()); });
  promise.reset();
  if (!queued) return base::fail("the event loop is not running");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return base::fail("the event loop is not running");
  }
}

// Stops accepting new tasks; called at exit clean-up.
void stop_accepting();

}  // namespace tevani::platform::main_thread
