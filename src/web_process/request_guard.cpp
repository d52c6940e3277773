// Runs inside the engine's web processes, beside the pages. A request on a
// guarded scheme leaves a page only while the shell's own page script has
// opened the gate for it with the run's secret; any other (a page's own
// fetch, a frame's) is stopped here, before the engine copies its body into
// the shell's process. A page without the secret could otherwise make the
// shell hold hundreds of megabytes for a call it was always going to refuse.
//
// The engine starts a fetch's load, and asks this extension about it, within
// the fetch call itself: the page script opens the gate, calls fetch and
// closes it again, and no other script runs in between. The shell's own
// handler still checks every request that reaches it.
#include <glib.h>
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace {

using tevani::platform::detail::adopt;

struct Gate {
  std::string scheme;
  std::string function;  // the global through which the page script opens it
  std::string secret;
  std::string refused_line;  // "{name}" stands for the request's path, decoded
};

// Set once, when the engine loads the extension; the main thread only.
std::vector<Gate> gates;
// The pages whose script has opened a gate for its next request.
std::set<std::pair<guint64, std::string>> open_gates;

const Gate* gate_of(std::string_view scheme) {
  for (const auto& gate : gates)
    if (gate.scheme == scheme) return &gate;
  return nullptr;
}

bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  // Every byte is compared, so the time taken tells nothing of the secret.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return differ == 0;
}

std::string request_name(const char* uri) {
  std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(
      g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr), g_uri_unref);
  if (parsed == nullptr) return "?";
  std::string_view path = g_uri_get_path(parsed.get());
  if (path.starts_with('/')) path.remove_prefix(1);
  std::unique_ptr<char, decltype(&g_free)> decoded(
      g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr), g_free);
  return decoded != nullptr ? std::string(decoded.get()) : std::string(path);
}

void report(const Gate& gate, const char* uri) noexcept try {
  std::string line = gate.refused_line;
  tevani::base::replace_all(line, "{name}", tevani::base::printable(request_name(uri)));
  std::fprintf(stderr, "%s\n", line.c_str());
} catch (...) {
  std::fputs("[ipc] stopped a request that the page script did not send\n", stderr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) noexcept {
  const char* uri = webkit_uri_request_get_uri(request);
  // Lower case, read without parsing the rest of the URI.
  const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
  const Gate* gate = scheme != nullptr ? gate_of(scheme) : nullptr;
  if (gate == nullptr) return FALSE;
  // One request per opening: the one the page script is sending.
  if (open_gates.erase({webkit_web_page_get_id(page), gate->scheme}) == 1) return FALSE;
  report(*gate, uri);
  return TRUE;  // cancels the load: the body never leaves this process
}

struct Opener {
  guint64 page;
  const Gate* gate;
};

// gate(secret): the right secret opens the gate for the page's next request
// on the scheme; anything else closes it.
void open_gate(const char* secret, gpointer data) noexcept try {
  const auto* opener = static_cast<const Opener*>(data);
  const std::pair<guint64, std::string> key{opener->page, opener->gate->scheme};
  if (secret != nullptr && same_secret(secret, opener->gate->secret))
    open_gates.insert(key);
  else
    open_gates.erase(key);
} catch (...) {
  // Nothing stays open: the request is stopped and the page falls back to its other way.
  open_gates.clear();
}

// Offers the gates to the top frame's scripts, before any of them runs.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  if (webkit_frame_is_main_frame(frame) == FALSE) return;
  const guint64 id = webkit_web_page_get_id(page);
  auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  auto global = adopt(jsc_context_get_global_object(context.get()));
  // A new document starts with every gate closed.
  std::erase_if(open_gates, [&](const auto& open) { return open.first == id; });
  for (const auto& gate : gates) {
    auto function = adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(open_gate), new Opener{id, &gate},
        [](gpointer data) noexcept { delete static_cast<Opener*>(data); }, G_TYPE_NONE, 1,
        G_TYPE_STRING));
    // Configurable, so that the page script can take it away again.
    jsc_value_object_define_property_data(global.get(), gate.function.c_str(),
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function.get());
  }
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) noexcept {
  auto* list = const_cast<GVariant*>(data);
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(ssss)"))) return;
  try {
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const char* fields[4] = {};
    while (g_variant_iter_next(&iter, "(&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3]))
      gates.push_back(Gate{fields[0], fields[1], fields[2], fields[3]});
  } catch (...) {
    gates.clear();  // the page script then sends without a gate, and the shell checks alone
    return;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
