// GTK adapter of the start-up gate: the timer that keeps a first page that
// never finishes from holding the waiting work back for ever.
#include "platform/gtk/startup_gate_gtk.hpp"

#include <glib.h>

#include <memory>

#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform {
namespace detail {

void first_page_loaded(AppCore& core) {
  for (auto& start : core.startup.first_page.happen()) start();
}

void wait_for_first_page(AppCore& core, std::function<void()> work) {
  // A first page that never finishes must not hold the work back for ever.
  if (core.startup.first_page.waiting.empty())
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) noexcept -> gboolean {
          auto* weak = static_cast<std::weak_ptr<AppCore>*>(data);
          if (auto owner = weak->lock()) first_page_loaded(*owner);
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<AppCore>(core.self),
        [](gpointer data) noexcept { delete static_cast<std::weak_ptr<AppCore>*>(data); });
  core.startup.first_page.waiting.push_back(std::move(work));
}

void first_key_pressed(AppCore& core) {
  // Posted, so the key reaches the page first.
  for (auto& task : core.startup.first_key.happen()) main_thread::post(std::move(task));
}

}  // namespace detail

void App::after_first_page(std::function<void()> task) const {
  if (core_->startup.first_page.happened) {
    main_thread::post(std::move(task));
    return;
  }
  // Queued behind the load's own events rather than run inside them.
  detail::wait_for_first_page(
      *core_, [task = std::move(task)]() mutable { main_thread::post(std::move(task)); });
}

void App::after_first_key(std::function<void()> task) const {
  if (core_->startup.first_key.happened)
    main_thread::post(std::move(task));
  else
    core_->startup.first_key.waiting.push_back(std::move(task));
}

}  // namespace tevani::platform
