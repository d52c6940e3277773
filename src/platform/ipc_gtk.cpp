// GTK adapter of page communication: URL schemes answered by the program,
// script message handlers, and the scripts placed into every page.
#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>

#include "platform/app_core_gtk.hpp"
#include "platform/main_thread.hpp"

namespace tevani::platform::detail {
namespace {

// One per registered scheme, handed to WebKit as user data and deleted by the destroy callback
// given in register_schemes. The weak reference keeps a registration from prolonging the core's
// life.
struct SchemeContext {
  std::weak_ptr<AppCore> core;
  std::string scheme;
};

// Reads the whole body; `expected` (the declared length, if any) sizes the
// buffer up front so that a large body is not copied while it grows.
std::vector<std::uint8_t> read_all(GInputStream* stream, std::size_t expected) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  // At least 64 KiB, so the loop also works when no length was declared: `expected` is a hint for
  // the first allocation, not a limit on what is read.
  bytes.resize(std::max<std::size_t>(expected, 65536));
  std::size_t used = 0;
  while (true) {
    // A full buffer does not prove the end of the stream, so it is doubled and read again. With
    // 100000 bytes declared and sent, the first pass fills the buffer exactly, the second grows it
    // to 200000, reads nothing and ends the loop.
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, bytes.data() + used, bytes.size() - used, &got, nullptr, nullptr)) break;
    used += got;
    if (used < bytes.size()) break;  // a short read is the end
  }
  // Cuts off the zero-filled part of the buffer that no read reached.
  bytes.resize(used);
  return bytes;
}

// Runs on the main thread, through the responder built in on_scheme_request. The body is copied
// into the GBytes, so the reply may go away once this returns.
void finish(WebKitURISchemeRequest* request, const HttpReply& reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  if (!reply.content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The engine takes the page-visible Content-Type from these headers.
  if (!reply.content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  // Appended, not replaced, so that a name occurring several times in the reply goes out once for
  // each value.
  for (const auto& [name, value] : reply.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the references created here. The one on the request belongs to the shared
  // pointer in on_scheme_request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// WebKit calls this for each request on a registered scheme. It gathers the request into plain
// values, then gives the handler a responder that may outlive this call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* context = static_cast<SchemeContext*>(data);
  auto core = context->core.lock();
  if (core == nullptr) return;
  auto found = core->schemes.find(context->scheme);
  if (found == core->schemes.end()) return;

  SchemeRequest incoming;
  // The label is empty when no record holds the view, and the request still goes to the handler.
  incoming.window_label = core->find_view(webkit_uri_scheme_request_get_web_view(request)).first;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  incoming.path = path != nullptr ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) incoming.headers.emplace_back(name, value);
  }
  // Header names are compared without regard to case, and the last match counts. A missing or
  // non-numeric length leaves 0, and read_all then starts from its own minimum.
  std::size_t declared = 0;
  for (const auto& [name, value] : incoming.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
      declared = static_cast<std::size_t>(g_ascii_strtoull(value.c_str(), nullptr, 10));
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  incoming.body = read_all(body, std::min<std::size_t>(declared, std::size_t{1} << 30));
  if (body != nullptr) g_object_unref(body);

  // The answer may come from any thread, and only once.
  g_object_ref(request);
  // The reference taken above lets the request outlive this callback until the last copy of the
  // responder is gone. That copy may be dropped on any thread, so the deleter sends the release to
  // the main thread.
  auto pending = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* held) {
    main_thread::invoke([held] { g_object_unref(held); });
  });
  // Copies of the responder share this flag. The exchange lets exactly one caller through, even
  // when two threads answer at the same moment; later replies are ignored.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  SchemeResponder respond = [pending, answered](HttpReply reply) {
    if (answered->exchange(true)) return;
    // Capturing `pending` holds the request until the queued task has run. A handler that answers
    // at once on the main thread finishes the request inline, before this callback returns.
    main_thread::invoke([pending, reply = std::move(reply)] { finish(pending.get(), reply); });
  };
  // Called through a copy, so the callable stays alive even if the entry in the map is changed
  // during the call.
  auto handler = found->second;
  handler(std::move(incoming), std::move(respond));
}

// One per message name and content manager, deleted with the signal's closure. It holds the label
// instead of a record pointer, so a window that is already forgotten is noticed on lookup.
struct MessageContext {
  std::weak_ptr<AppCore> core;
  std::string label;
  std::string name;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  auto* context = static_cast<MessageContext*>(data);
  auto core = context->core.lock();
  if (core == nullptr) return;
  auto handler = core->message_handlers.find(context->name);
  WindowRecord* record = core->find(context->label);
  if (handler == core->message_handlers.end() || record == nullptr) return;
  // A string is passed on as it is, anything else as JSON: posting 'a' gives a, posting {a: 1}
  // gives {"a":1}. Either way the text is newly allocated and has to be freed here.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  const char* uri = webkit_web_view_get_uri(record->view);
  PostedMessage message{context->label, uri != nullptr ? uri : "", text != nullptr ? text : ""};
  g_free(text);
  auto run = handler->second;
  run(std::move(message));
}

// The two null lists leave the script unrestricted by URL. The content manager keeps its own
// reference, so the local one is released right after adding.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

// Covers the schemes present in the core at the time of the call; one added later is not
// registered with this context. Only the scheme's name is stored, and on_scheme_request looks the
// handler up for each request.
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
}

// Adds the bridge globals before the initial scripts, so that the latter can already use them.
// Names go into the script text as they stand, so they must be valid inside a quoted JavaScript
// string.
void attach_page_bridge(AppCore& core, const std::string& label, const WindowConfig& config,
                        WebKitUserContentManager* content) {
  for (const auto& [name, handler] : core.message_handlers) {
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
    // The detail after the colons limits this connection to messages posted under this name, so
    // on_message can take the name from its context.
    const std::string signal = "script-message-received::" + name;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message),
                          new MessageContext{core.self, label, name},
                          [](gpointer data, GClosure*) noexcept { delete static_cast<MessageContext*>(data); },
                          G_CONNECT_DEFAULT);
    // The page reaches the handler through a global of the same name. The
    // handler and its postMessage are taken now, before any page script can
    // replace window.webkit or the handler's prototype: what the bridge posts
    // holds the invoke key.
    add_script(content, "(() => { 'use strict'; const handler = window.webkit.messageHandlers['" +
                            name + "']; const post = handler.postMessage; const apply = Reflect.apply; "
                            "Object.defineProperty(window, '" + name +
                            "', { value: Object.freeze({ postMessage: (message) => "
                            "apply(post, handler, [message]) }) }); })();");
  }
  // The callback is optional. It is given this window's configuration, so the scripts can differ
  // from window to window, and their order is kept.
  if (core.init_scripts)
    for (const auto& source : core.init_scripts(config)) add_script(content, source);
}

}  // namespace tevani::platform::detail
