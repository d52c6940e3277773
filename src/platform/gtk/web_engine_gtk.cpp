// GTK adapter of the web engine: the one web context and its process-wide
// choices, the web-process sandbox, which origins may show notifications,
// spell-checking and the theme's dark variant that pages see as their
// preferred colour scheme.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/gtk/app_core_gtk.hpp"

namespace tevani::platform {
namespace detail {
namespace {

// Where the engine itself looks for the sandbox tool.
constexpr const char* sandbox_tool = "/usr/bin/bwrap";

// Why the sandbox cannot run here, or nothing when the trial run worked.
std::optional<std::string> sandbox_failure(AppCore& core) {
  if (!g_file_test(sandbox_tool, G_FILE_TEST_IS_EXECUTABLE)) return "bwrap is not installed";
  // Taken: the trial run is over once its answer is read.
  const auto probe = std::move(core.engine.sandbox_probe);
  if (probe == nullptr) return "bwrap could not be started";
  char* errors = nullptr;
  GError* error = nullptr;
  // Blocks until the trial run has ended and its error output is read; starting it early in
  // start_sandbox_probe keeps this wait short.
  const bool finished = g_subprocess_communicate_utf8(probe.get(), nullptr, nullptr, nullptr,
                                                      &errors, &error) != FALSE;
  std::optional<std::string> failure;
  if (!finished) {
    failure = std::string("bwrap could not be run: ") + error->message;
    g_error_free(error);
  } else if (!g_subprocess_get_successful(probe.get())) {
    std::string said = errors != nullptr ? errors : "";
    // Only the first line is kept for the one-line log: "no permission\nmore" becomes "bwrap
    // failed: no permission". Without a newline, find gives npos and the whole text stays.
    said = said.substr(0, said.find('\n'));
    failure = "bwrap failed" + (said.empty() ? std::string() : ": " + said);
  }
  g_free(errors);
  return failure;
}

// Runs when the engine asks for the initial permissions, so it reads the origins as they are at
// that moment.
void grant_notifications(WebKitWebContext* context, gpointer data) noexcept {
  auto* core = static_cast<std::weak_ptr<AppCore>*>(data)->lock().get();
  if (core == nullptr) return;
  GList* allowed = nullptr;
  for (const auto& origin : core->context.notifying_origins)
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.href().c_str()));
  // With no origins the list is a null GList, which is GLib's empty list, and nobody is granted.
  // The call does not take the list over, so it is freed below.
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// Shared by the set-up of a new context and by later changes. The tags only borrow the strings of
// languages, which must outlive the call.
void apply_spelling(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> tags;
  tags.reserve(languages.size() + 1);
  for (const auto& language : languages) tags.push_back(language.c_str());
  // The engine reads the array up to this null.
  tags.push_back(nullptr);
  // An empty list only switches checking off; the languages set earlier stay on the context,
  // unused.
  if (!languages.empty()) webkit_web_context_set_spell_checking_languages(context, tags.data());
  webkit_web_context_set_spell_checking_enabled(context, languages.empty() ? FALSE : TRUE);
}

}  // namespace

void start_sandbox_probe(AppCore& core) {
  if (core.context.web_sandbox != WebSandbox::where_available) return;
  // Without the tool no probe is made; sandbox_failure repeats this test to name the reason.
  if (!g_file_test(sandbox_tool, G_FILE_TEST_IS_EXECUTABLE)) return;
  // The namespaces the engine asks for its web processes.
  core.engine.sandbox_probe = adopt(g_subprocess_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE), nullptr,
      sandbox_tool, "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid",
      "--unshare-ipc", "--unshare-uts", "--unshare-net", "--die-with-parent", "true", nullptr));
}

// Must run before the first web process starts, since the sandbox cannot be switched on for one
// already running; web_context therefore calls it before handing the context out.
void configure_web_context(AppCore& core, WebKitWebContext* context) {
  if (core.context.web_sandbox == WebSandbox::where_available) {
    if (auto failure = sandbox_failure(core))
      std::fprintf(stderr, "[webview] web pages run without the sandbox: %s\n", failure->c_str());
    else
      webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  // The handler gets a weak pointer, so the context does not keep the core alive; the closure's
  // notify deletes it with the connection.
  g_signal_connect_data(
      context, "initialize-notification-permissions", G_CALLBACK(grant_notifications),
      new std::weak_ptr<AppCore>(core.self),
      [](gpointer data, GClosure*) noexcept { delete static_cast<std::weak_ptr<AppCore>*>(data); },
      G_CONNECT_DEFAULT);
  apply_spelling(context, core.engine.spell_languages);
}

WebKitWebContext* web_context(AppCore& core) {
  if (core.engine.context != nullptr) return core.engine.context;
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (const auto& dir = core.context.web_data_dir) {
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    // If the directory cannot be made, manager stays null and the context below falls back to the
    // engine's default data locations.
    if (!error) {
      const std::string base = dir->string();
      const std::string cache = (*dir / "cache").string();
      manager = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
          g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                       "base-cache-directory", cache.c_str(), nullptr)));
      // Cookies survive restarts only with a store of their own.
      const std::string cookies = (*dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(
          webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
  }
  core.engine.context = manager != nullptr
                            ? webkit_web_context_new_with_website_data_manager(manager.get())
                            : webkit_web_context_new();
  // The context holds its own reference to the manager, so ours can go.
  manager.reset();
  // One application with few documents: a moderate cache, not a browser's.
  webkit_web_context_set_cache_model(core.engine.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  configure_web_context(core, core.engine.context);
  watch_downloads(core, core.engine.context);
  register_schemes(core, core.engine.context);
  return core.engine.context;
}

}  // namespace detail

// Before the first web view there is no context: the list is only stored, and
// configure_web_context applies it later.
void App::set_spell_checking(std::vector<std::string> languages) const {
  core_->engine.spell_languages = std::move(languages);
  if (core_->engine.context != nullptr)
    detail::apply_spelling(core_->engine.context, core_->engine.spell_languages);
}

void App::set_dark_preference(std::optional<bool> dark) const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // The theme's own value is saved once, before the first write below replaces it. If it was
  // false, a call with true and then one with nullopt bring back false.
  if (!core_->theme_prefers_dark) {
    gboolean own = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
    core_->theme_prefers_dark = own != FALSE;
  }
  gboolean before = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &before, nullptr);
  const gboolean now = dark.value_or(*core_->theme_prefers_dark) ? TRUE : FALSE;
  // The engine follows this setting, and tells the pages, without a reload.
  g_object_set(settings, "gtk-application-prefer-dark-theme", now, nullptr);
  // Windows hear only of a real change: asking for dark when it is already on ends here.
  if (now == before) return;
  // The labels are copied first because a listener may open or close windows, which would upset a
  // walk over the records themselves.
  std::vector<std::string> labels;
  for (const auto& [label, record] : core_->registry.records()) labels.push_back(label);
  for (const auto& label : labels) core_->registry.dispatch(label, window_events::ThemeChanged{});
}

}  // namespace tevani::platform
