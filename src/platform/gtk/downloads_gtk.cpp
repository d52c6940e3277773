// GTK adapter of downloads: the window shell picks every destination itself
// (the user is never asked) and tells the starting window's observer.
#include <sys/stat.h>
#include <unistd.h>

#include "base/download_name.hpp"
#include "platform/gtk/app_core_gtk.hpp"

namespace tevani::platform::detail {
namespace {

// Follows a download through the engine's signals, with a DownloadState attached to the download
// object carrying what the handlers share. on_download_started attaches it and connects the rest;
// on_decide_destination picks a path, asks the window's observer and enters the path in the core's
// reserved_downloads; on_finished releases the path and reports the outcome. A failure only sets a
// flag, which on_finished reads. The state holds the core weakly and the window by its label,
// since either may be gone when a signal comes, so both are looked up each time.
struct DownloadState {
  std::weak_ptr<AppCore> core;
  std::string label;  // the window whose page started it
  std::optional<base::Url> url;
  std::filesystem::path reserved;
  bool failed = false;
};

constexpr const char* state_key = "tevani-download";

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), state_key));
}

std::optional<std::string> request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return std::nullopt;
  return std::string(uri);
}

std::filesystem::path download_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  // This overload reports failure through the code. An exception would leave the noexcept signal
  // handler that calls this and end the process.
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? std::filesystem::path() : cwd;
}

// Any entry counts as taken, a dangling symbolic link included: the engine
// would write through it.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0;
}

// Settles the destination before returning, and returns TRUE on each path to tell the engine that
// the signal has been handled, also when the download was cancelled.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
  DownloadState* state = state_of(download);
  auto core = state != nullptr ? state->core.lock() : nullptr;
  auto uri = request_uri(download);
  if (core == nullptr || !uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto destination = base::download_destination(
      download_folder(), suggested != nullptr ? suggested : "", *uri,
      [&](const std::filesystem::path& path) {
        // Reserved paths count as well: a download that was just given its name may not have
        // created the file yet, and a second one with the same suggestion would otherwise get the
        // same path.
        return entry_exists(path) || core->reserved_downloads.contains(path);
      });
  // on_finished reports only downloads whose address was parsed here.
  state->url = base::Url::parse(*uri);
  WindowRecord* record = core->find(state->label);
  if (!state->url) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // With no window or no observer the download goes ahead; an observer refuses it by returning
  // false.
  bool proceed = true;
  if (record != nullptr && record->download) {
    DownloadEvent event{DownloadEvent::Kind::requested, *state->url, destination, std::nullopt,
                        false};
    proceed = record->download(event);
  }
  if (!proceed) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Reserved only after the observer agreed, so a refused download leaves no name to release.
  core->reserved_downloads.insert(destination);
  state->reserved = destination;
  webkit_download_set_destination(download, destination.c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) noexcept {
  if (DownloadState* state = state_of(download)) state->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) noexcept {
  DownloadState* state = state_of(download);
  auto core = state != nullptr ? state->core.lock() : nullptr;
  if (core == nullptr) return;
  // Empty when the download ended before a destination was accepted. Once released, the name is
  // protected by the file on disk alone.
  if (!state->reserved.empty()) core->reserved_downloads.erase(state->reserved);
  if (!state->url) return;
  DownloadEvent event{DownloadEvent::Kind::finished, *state->url, state->reserved, std::nullopt,
                      !state->failed};
  // After a failure the event keeps the reserved path; after a success the engine's own account of
  // where it wrote replaces it.
  if (!state->failed) {
    if (const char* written = webkit_download_get_destination(download)) {
      // Older engines answer with a file URI, newer ones with a path.
      if (gchar* path = g_filename_from_uri(written, nullptr, nullptr)) {
        event.path = std::filesystem::path(path);
        g_free(path);
      } else {
        event.path = std::filesystem::path(written);
      }
    }
  }
  WindowRecord* record = core->find(state->label);
  if (record != nullptr && record->download) record->download(event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept {
  auto* core = static_cast<AppCore*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto [label, record] = core->find_view(view);
  // The state belongs to the download object, which runs the deleter when it goes away, so no
  // handler frees it.
  g_object_set_data_full(
      G_OBJECT(download), state_key, new DownloadState{core->self, label, std::nullopt, {}, false},
      [](gpointer state) noexcept { delete static_cast<DownloadState*>(state); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(AppCore& core, WebKitWebContext* context) {
  // The context lives as long as the application core, whose address it is given.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &core);
}

}  // namespace tevani::platform::detail
