/*
 * Runs a GLib main loop on its own thread and passes work to it from other threads. start() blocks
 * until setup has answered; run() and stop() then reach the loop through callbacks invoked on the
 * shared context, and stop() joins the thread before the destructor releases loop and context.
 */
#include "loop_thread.hpp"

#include <glib.h>

#include <future>

namespace tevani::e2e {

LoopThread::LoopThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

LoopThread::~LoopThread() {
  stop();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string LoopThread::start(std::function<std::string()> setup, std::function<void()> teardown) {
  std::promise<std::string> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started, setup = std::move(setup), teardown = std::move(teardown)] {
    // Pushing the context also acquires it, so callbacks invoked from other threads are queued for
    // this one, even before the loop runs.
    g_main_context_push_thread_default(context_);
    const std::string failure = setup();
    started.set_value(failure);
    if (failure.empty()) g_main_loop_run(loop_);
    if (teardown) teardown();
    g_main_context_pop_thread_default(context_);
  });
  std::string failure = ready.get();
  if (!failure.empty()) thread_.join();
  return failure;
}

void LoopThread::run(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::promise<void> done;
  } job{&work, {}};
  auto finished = job.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) noexcept -> gboolean {
        auto* running = static_cast<Job*>(data);
        (*running->work)();
        running->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &job);
  // The job lives on this stack frame, so returning earlier would leave the callback a dangling
  // pointer.
  finished.wait();
}

void LoopThread::stop() {
  if (!thread_.joinable()) return;
  g_main_context_invoke(
      context_,
      [](gpointer loop) noexcept -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
}

}  // namespace tevani::e2e
