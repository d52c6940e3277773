/*
 * Carries callables from any thread to the GLib main loop as one-shot sources. Posting moves the
 * task to the heap and hands it to GLib, which runs it through run_task and deletes it through
 * free_task. A task invoked on the adopted thread skips the queue, and therefore also the check
 * whether work is still accepted.
 */
#include "platform/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace tevani::platform::main_thread {
namespace {

std::atomic<bool> accepting{true};
// Not atomic itself: it is written before the release store to `adopted` and read only after an
// acquire load has seen true.
std::thread::id main_id;
std::atomic<bool> adopted{false};

gboolean run_task(gpointer data) noexcept {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (...) {
    // A task must not unwind through GLib; its own code reports what matters.
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_current() {
  main_id = std::this_thread::get_id();
  adopted.store(true, std::memory_order_release);
}

bool is_current() {
  return adopted.load(std::memory_order_acquire) && std::this_thread::get_id() == main_id;
}

bool post(std::function<void()> task) {
  if (!accepting.load(std::memory_order_acquire)) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  // GLib also calls free_task when the source is destroyed unrun, which is what breaks the promise
  // a waiting query holds.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), free_task);
  return true;
}

bool post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!accepting.load(std::memory_order_acquire)) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task, owned.release(), free_task);
  return true;
}

bool invoke(std::function<void()> task) {
  if (is_current()) {
    task();
    return true;
  }
  return post(std::move(task));
}

void stop_accepting() { accepting.store(false, std::memory_order_release); }

}  // namespace tevani::platform::main_thread
