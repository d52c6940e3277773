// The one web context of the shell and the process-wide choices made on it:
// the URL schemes the program answers and the gates in front of them, the
// script message handlers and page scripts of every view, the web-process
// sandbox, spell-checking, and the destinations of downloads under way.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace tevani::platform::detail {

struct AppCore;

// Main thread only.
struct WebEngine {
  // Made with the first web view, and kept for the rest of the run.
  WebKitWebContext* context = nullptr;
  // The trial run of the sandbox tool, started early so that nobody waits for it.
  GObjectPtr<GSubprocess> sandbox_probe;
  std::vector<std::string> spell_languages;
  std::map<std::string, SchemeHandler> schemes;
  std::map<std::string, SchemeGate> scheme_gates;
  std::map<std::string, MessageHandler> message_handlers;
  InitScripts init_scripts;
  // Destinations given to downloads still running, so that two downloads
  // decided before either file exists never share one.
  std::set<std::filesystem::path> reserved_downloads;
};

// The web context, made and set up on the first call.
WebKitWebContext* web_context(AppCore& core);

// Starts trying out the web-process sandbox when the application wants it.
void start_sandbox_probe(AppCore& core);
// Applies the sandbox, notification and spelling choices to the new web context.
void configure_web_context(AppCore& core, WebKitWebContext* context);

// Registers the program's URL schemes on the web context.
void register_schemes(AppCore& core, WebKitWebContext* context);
// Installs the message handlers and init scripts on a new web view's content manager.
void attach_page_bridge(AppCore& core, const std::string& label, const WindowConfig& config,
                        WebKitUserContentManager* content);

// Chooses destinations for the web context's downloads and reports them to
// the observer of the window that started them.
void watch_downloads(AppCore& core, WebKitWebContext* context);

}  // namespace tevani::platform::detail
