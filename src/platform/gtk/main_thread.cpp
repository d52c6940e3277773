#include "platform/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/text.hpp"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace tevani::platform::main_thread {
namespace {

// The event loop's queue hands a task over under GLib's own locks, which the
// thread checker cannot see; these tell it that queuing happens before running.
void handing_over([[maybe_unused]] void* task) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(task);
#endif
}

void taking_over([[maybe_unused]] void* task) noexcept {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(task);
#endif
}

std::atomic<bool> accepting{true};
std::thread::id main_id;
std::atomic<bool> adopted{false};

gboolean run_task(gpointer data) noexcept {
  taking_over(data);
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (const std::exception& failure) {
    // A task must not unwind through GLib. Its message may quote outside
    // text (a parser's error names what it read).
    std::fprintf(stderr, "[shell] a queued task failed: %s\n",
                 base::printable(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "[shell] a queued task failed\n");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) noexcept {
  taking_over(data);
  delete static_cast<std::function<void()>*>(data);
}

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
  handing_over(owned.get());
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), free_task);
  return true;
}

bool post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!accepting.load(std::memory_order_acquire)) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  handing_over(owned.get());
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                     owned.release(), free_task);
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
