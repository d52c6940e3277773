// The windows of the shell by label: their widgets, the handlers the
// builder gave them and what their signal handlers remember between events,
// and the one way a window's event reaches the application's listener and
// the facilities.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/document_state.hpp"

namespace tevani::platform::detail {

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct WindowRecord {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowConfig config;
  NavigationHandler navigation;
  NewWindowHandler new_window;
  DownloadHandler download;
  // The last configure seen, so that only real moves and resizes are reported.
  std::optional<GdkRectangle> configured;
  // The window manager's frame around the resting window, once known.
  std::optional<FrameExtents> normal_frame;
  // A page of the shell's own is on its way in: its commit is reported as such.
  bool shell_page_pending = false;
  // The engine's error page is on its way in, likewise.
  bool error_page_pending = false;
  // The load in progress failed, or the committed page is not the one from the URL.
  bool load_failed = false;
  bool own_page_committed = false;
  // The page's address while it waits for the first page of the start-up.
  std::optional<std::string> deferred_uri{};
  // The place is to be read again shortly, after a configure GDK read it for.
  bool place_check_due = false;
  // The document the view shows, by which page calls are judged and answered.
  DocumentState document{};
};

class WindowRegistry {
 public:
  // The application the windows belong to, and the facilities that hear of
  // their events after the application's listener; both outlive the registry.
  WindowRegistry(const std::weak_ptr<AppCore>& owner,
                 const std::vector<std::unique_ptr<Facility>>& facilities)
      : owner_(owner), facilities_(facilities) {}

  // The application's own listener of window events.
  WindowEventHandler listener;

  // Main thread: the records themselves.
  WindowRecord* find(std::string_view label);
  std::pair<std::string, WindowRecord*> find_view(WebKitWebView* view);
  std::map<std::string, WindowRecord, std::less<>>& records() { return records_; }
  // Takes in a new window's record; its label is known to every thread from now on.
  WindowRecord& add(const std::string& label, WindowRecord record);
  void forget(const std::string& label);
  // Tells the application's listener, then each facility, of a window's event.
  void dispatch(const std::string& label, WindowEvent& event);
  // For the kinds that ask no answer of their listeners.
  void dispatch(const std::string& label, WindowEvent&& event) { dispatch(label, event); }
  // Numbers documents as they commit, in every view: a number names one
  // document for the whole run.
  std::uint64_t next_document() { return next_document_++; }

  // Any thread.
  bool has_label(std::string_view label) const;
  std::vector<std::string> labels() const;

 private:
  const std::weak_ptr<AppCore>& owner_;
  const std::vector<std::unique_ptr<Facility>>& facilities_;
  // Labels may be looked up from any thread; the widgets only on the main thread.
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
  std::map<std::string, WindowRecord, std::less<>> records_;
  std::uint64_t next_document_ = 1;
};

}  // namespace tevani::platform::detail
