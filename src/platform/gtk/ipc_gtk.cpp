// GTK adapter of page communication: URL schemes answered by the program,
// script message handlers, and the scripts placed into every page.
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/process.hpp"
#include "base/text.hpp"
#include "platform/gtk/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform::detail {
namespace {

struct SchemeContext {
  std::weak_ptr<AppCore> core;
  std::string scheme;
};

// A request whose answer is still to come; the engine's request is let go on
// the main thread, whichever thread answered.
struct PendingRequest {
  explicit PendingRequest(WebKitURISchemeRequest* held) : request(held) { g_object_ref(request); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    bool queued = false;
    try {
      queued = main_thread::invoke([held = request] { g_object_unref(held); });
    } catch (...) {
      queued = false;
    }
    // The loop is gone (nothing else runs any more), or the release could not
    // be queued: holding the request for ever is worse than letting it go here.
    if (!queued) g_object_unref(request);
  }
  WebKitURISchemeRequest* request;
  std::atomic<bool> answered{false};
};

void set_headers(WebKitURISchemeResponse* response, const char* content_type,
                 const Headers& extra) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The engine takes the page-visible Content-Type from these headers.
  if (content_type != nullptr && *content_type != '\0')
    soup_message_headers_replace(headers, "Content-Type", content_type);
  for (const auto& [name, value] : extra)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
}

void finish_with(WebKitURISchemeRequest* request, GBytes* bytes, int status,
                 const char* content_type, const Headers& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (content_type != nullptr && *content_type != '\0')
    webkit_uri_scheme_response_set_content_type(response, content_type);
  set_headers(response, content_type, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish(WebKitURISchemeRequest* request, const HttpReply& reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  finish_with(request, bytes, reply.status, reply.content_type.c_str(), reply.headers);
  g_bytes_unref(bytes);
}

// The last resort when the shell could not build its answer (memory ran out,
// say): a fixed 500 that needs no allocation of ours, so the page still
// learns that its call failed.
void finish_failed(WebKitURISchemeRequest* request) noexcept {
  static const char text[] = "the shell could not handle this request";
  GBytes* bytes = g_bytes_new_static(text, sizeof text - 1);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(sizeof text - 1));
  webkit_uri_scheme_response_set_status(response, 500, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", "text/plain");
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The length the request declares for its body, when it declares one.
std::optional<std::uint64_t> declared_length(SoupMessageHeaders* headers) {
  if (headers == nullptr ||
      soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
    return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

// Reads the body, stopping as soon as it is known to be over `limit`: from
// the declared length, from the size a seekable stream reports, or from what
// has been read so far.
BodyRead read_body(WebKitURISchemeRequest* request, std::optional<std::uint64_t> declared,
                   std::size_t limit) {
  BodyRead read;
  if (declared && *declared > limit) {
    read.outcome = BodyRead::Outcome::too_large;
    return read;
  }
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> stream(
      webkit_uri_scheme_request_get_http_body(request), g_object_unref);
  if (stream == nullptr) return read;
  if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get()))) {
    GSeekable* seekable = G_SEEKABLE(stream.get());
    const goffset start = g_seekable_tell(seekable);
    if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
      const goffset end = g_seekable_tell(seekable);
      if (!g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr)) {
        read.outcome = BodyRead::Outcome::failed;
        return read;
      }
      if (end - start > static_cast<goffset>(limit)) {
        read.outcome = BodyRead::Outcome::too_large;
        return read;
      }
      declared = static_cast<std::uint64_t>(end - start);
    }
  }
  constexpr std::size_t chunk = 65536;
  if (declared) read.bytes.reserve(static_cast<std::size_t>(*declared));
  std::size_t used = 0;
  while (true) {
    // One byte past the limit is enough to know the body is too large.
    const std::size_t room = std::min(chunk, limit + 1 - used);
    read.bytes.resize(used + room);
    gsize got = 0;
    GError* error = nullptr;
    const gboolean done = g_input_stream_read_all(stream.get(), read.bytes.data() + used, room,
                                                  &got, nullptr, &error);
    used += got;
    if (!done) {
      g_error_free(error);
      read.outcome = BodyRead::Outcome::failed;
      read.bytes.clear();
      return read;
    }
    if (used > limit) {
      read.outcome = BodyRead::Outcome::too_large;
      read.bytes = {};
      return read;
    }
    if (got < room) break;  // a short read is the end
  }
  read.bytes.resize(used);
  return read;
}

void handle_scheme_request(AppCore& core, const SchemeHandler& handler,
                           const std::shared_ptr<PendingRequest>& pending) {
  WebKitURISchemeRequest* request = pending->request;
  SchemeRequest incoming;
  auto [label, record] = core.find_view(webkit_uri_scheme_request_get_web_view(request));
  incoming.window_label = std::move(label);
  if (record != nullptr) incoming.document = record->document.stamp();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  incoming.path = path != nullptr ? path : "";
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers != nullptr) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      incoming.headers.emplace_back(name, value);
  }
  incoming.read_body = [pending, declared = declared_length(headers)](std::size_t limit) {
    return read_body(pending->request, declared, limit);
  };

  // The answer may come from any thread, and only once.
  SchemeResponder respond = [pending](HttpReply reply) {
    if (pending->answered.exchange(true)) return;
    auto answer = [pending, reply = std::move(reply)]() noexcept {
      try {
        finish(pending->request, reply);
      } catch (...) {
        finish_failed(pending->request);
      }
    };
    try {
      main_thread::invoke(std::move(answer));
    } catch (...) {
      // Could not even queue the answer: answer plainly, on the main thread.
      try {
        main_thread::invoke([pending]() noexcept { finish_failed(pending->request); });
      } catch (...) {
        std::fputs("[ipc] could not answer a request: out of memory\n", stderr);
      }
    }
  };
  handler(std::move(incoming), respond);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  std::shared_ptr<PendingRequest> pending;
  try {
    auto* context = static_cast<SchemeContext*>(data);
    auto core = context->core.lock();
    if (core == nullptr) return;
    auto found = core->schemes.find(context->scheme);
    if (found == core->schemes.end()) return;
    pending = std::make_shared<PendingRequest>(request);
    const SchemeHandler handler = found->second;
    handle_scheme_request(*core, handler, pending);
  } catch (...) {
    // Nothing may unwind into the engine; the page hears that its call failed.
    std::fputs("[ipc] could not handle a request: out of memory or an internal failure\n", stderr);
    if (pending == nullptr || !pending->answered.exchange(true)) finish_failed(request);
  }
}

struct MessageContext {
  std::weak_ptr<AppCore> core;
  std::string label;
  std::string name;
};

// The length of a posted string in UTF-16 units, read without copying the
// string out of the engine; 0 when it cannot be told.
double string_length(JSCValue* value) {
  JSCValue* length = jsc_value_object_get_property(value, "length");
  if (length == nullptr) return 0;
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
  g_object_unref(length);
  return units;
}

void drop_large_message(const std::string& label, double size) {
  std::fprintf(
      stderr,
      "[ipc] dropped a message of %.0f bytes or more from the %s window: over the %zu-byte limit\n",
      size, base::printable(label).c_str(), kMaxMessageBytes);
}

void handle_message(AppCore& core, const MessageContext& context, JSCValue* value) {
  auto handler = core.message_handlers.find(context.name);
  WindowRecord* record = core.find(context.label);
  if (handler == core.message_handlers.end() || record == nullptr) return;
  const bool is_string = jsc_value_is_string(value);
  // A UTF-16 unit takes at least one byte in UTF-8: the check before the copy
  // needs no copy; the one after it catches what the conversion grew.
  if (is_string && string_length(value) > static_cast<double>(kMaxMessageBytes)) {
    drop_large_message(context.label, string_length(value));
    return;
  }
  std::unique_ptr<gchar, decltype(&g_free)> text(
      is_string ? jsc_value_to_string(value) : jsc_value_to_json(value, 0), g_free);
  const std::size_t size = text != nullptr ? std::strlen(text.get()) : 0;
  if (size > kMaxMessageBytes) {
    drop_large_message(context.label, static_cast<double>(size));
    return;
  }
  PostedMessage message{context.label, record->document.stamp(), record->document.url(),
                        std::string(text != nullptr ? text.get() : "", size)};
  text.reset();
  auto run = handler->second;
  run(std::move(message));
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  auto* context = static_cast<MessageContext*>(data);
  std::shared_ptr<AppCore> core;
  try {
    core = context->core.lock();
    if (core == nullptr) return;
    handle_message(*core, *context, webkit_javascript_result_get_js_value(result));
  } catch (...) {
    // Nothing may unwind into the engine; the page's console tells of the failure.
    std::fputs("[ipc] could not handle a message: out of memory or an internal failure\n", stderr);
    WindowRecord* record = core != nullptr ? core->find(context->label) : nullptr;
    if (record != nullptr)
      webkit_web_view_evaluate_javascript(record->view,
                                          "console.error('the shell could not handle a message')",
                                          -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Where the web-process part of the shell lies, from the executable: the
// same relative place in the build tree and in every installed form.
constexpr const char* web_process_folder = "../lib/tevani/web-process";

// Hands the scheme gates to the shell's extension of the web processes,
// which stops requests that the page scripts did not send.
void gate_schemes(AppCore& core, WebKitWebContext* context) {
  if (core.scheme_gates.empty()) return;
  auto executable = base::executable_file();
  std::error_code error;
  const std::filesystem::path folder =
      executable
          ? std::filesystem::weakly_canonical(executable->parent_path() / web_process_folder, error)
          : std::filesystem::path();
  if (!executable || error || !std::filesystem::is_directory(folder, error)) {
    // The handlers still refuse such requests, once the engine has copied their bodies.
    std::fprintf(
        stderr,
        "[ipc] the web-process part of the shell is missing (%s): page requests are "
        "checked in the shell only\n",
        base::printable(executable ? folder.string() : executable.error().message).c_str());
    return;
  }
  GVariantBuilder gates;
  g_variant_builder_init(&gates, G_VARIANT_TYPE("a(ssss)"));
  for (const auto& [scheme, gate] : core.scheme_gates)
    g_variant_builder_add(&gates, "(ssss)", scheme.c_str(), gate.function.c_str(),
                          gate.secret.c_str(), gate.refused_line.c_str());
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_builder_end(&gates));
  if (webkit_web_context_get_sandbox_enabled(context))
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

}  // namespace

void register_schemes(AppCore& core, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& [scheme, handler] : core.schemes) {
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_scheme_request, new SchemeContext{core.self, scheme},
        [](gpointer data) noexcept { delete static_cast<SchemeContext*>(data); });
    // Secure, or https pages could not fetch it; CORS-enabled, so they may read the answer.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  gate_schemes(core, context);
}

void attach_page_bridge(AppCore& core, const std::string& label, const WindowConfig& config,
                        WebKitUserContentManager* content) {
  for (const auto& [name, handler] : core.message_handlers) {
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
    const std::string signal = "script-message-received::" + name;
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(on_message), new MessageContext{core.self, label, name},
        [](gpointer data, GClosure*) noexcept { delete static_cast<MessageContext*>(data); },
        G_CONNECT_DEFAULT);
    // The page reaches the handler through a global of the same name. The
    // handler and its postMessage are taken now, before any page script can
    // replace window.webkit or the handler's prototype: what the bridge posts
    // holds the invoke key.
    add_script(content, "(() => { 'use strict'; const handler = window.webkit.messageHandlers['" +
                            name +
                            "']; const post = handler.postMessage; const apply = Reflect.apply; "
                            "Object.defineProperty(window, '" +
                            name +
                            "', { value: Object.freeze({ postMessage: (message) => "
                            "apply(post, handler, [message]) }) }); })();");
  }
  if (core.init_scripts)
    for (const auto& source : core.init_scripts(config)) add_script(content, source);
}

}  // namespace tevani::platform::detail
