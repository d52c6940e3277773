// GTK adapter's record of the windows by label.
#include "platform/gtk/window_registry_gtk.hpp"

namespace tevani::platform::detail {

// The pointer leads into a map node, so it survives adding or erasing other labels and dies only
// with its own record.
WindowRecord* WindowRegistry::find(std::string_view label) {
  auto found = records_.find(label);
  return found == records_.end() ? nullptr : &found->second;
}

// Scans by widget pointer; a view that no record holds gives an empty label and null.
std::pair<std::string, WindowRecord*> WindowRegistry::find_view(WebKitWebView* view) {
  for (auto& [label, record] : records_)
    if (record.view == view) return {label, &record};
  return {std::string(), nullptr};
}

WindowRecord& WindowRegistry::add(const std::string& label, WindowRecord record) {
  // A label already present has its record replaced in place, so earlier pointers to it then see
  // the new contents.
  WindowRecord& added = records_[label] = std::move(record);
  // The lock covers only the label set, which other threads read; the records stay on the main
  // thread.
  std::lock_guard lock(labels_mutex_);
  labels_.insert(label);
  return added;
}

void WindowRegistry::forget(const std::string& label) {
  records_.erase(label);
  std::lock_guard lock(labels_mutex_);
  labels_.erase(label);
}

void WindowRegistry::dispatch(const std::string& label, WindowEvent& event) {
  auto core = owner_.lock();
  App app(core);
  Window window(core, label);
  // Listener and facilities share one event object, so each sees what an earlier one changed in
  // it.
  if (listener) listener(window, event);
  for (const auto& facility : facilities_) facility->on_window_event(app, window, event);
}

bool WindowRegistry::has_label(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

std::vector<std::string> WindowRegistry::labels() const {
  std::lock_guard lock(labels_mutex_);
  return {labels_.begin(), labels_.end()};
}

}  // namespace tevani::platform::detail
