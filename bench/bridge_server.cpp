// The page server of bench/bridge: serves bench/bridge-page on 127.0.0.1 as
// the shell's start page, gives the page its settings, answers the fetch
// baseline, and prints what the page reports on stdout for the script.
//   tevani-bench-bridge-server --port N [--root DIR] [--small N] [--large N] [--detail 0|1]
// Routes:
//   GET  /config   {"small": N, "large": N, "detail": bool}
//   POST /echo     reads the whole body, answers {"ok":true} at once
//   POST /results  text lines from the page, printed as they are
// Every answer makes the page cross-origin isolated: only then does the engine
// step performance.now() in 20 us instead of 1 ms, fine enough for one call.
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "static_server.hpp"

namespace {

struct Settings {
  unsigned long small = 5000;
  unsigned long large = 200;
  bool detail = false;
};

bool is_post(SoupServerMessage* message) {
  if (g_strcmp0(soup_server_message_get_method(message), "POST") == 0) return true;
  soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
  return false;
}

void no_store(SoupServerMessage* message) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control",
                               "no-store");
}

void on_config(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
               gpointer data) noexcept {
  const auto* settings = static_cast<const Settings*>(data);
  const std::string body = "{\"small\":" + std::to_string(settings->small) +
                           ",\"large\":" + std::to_string(settings->large) +
                           ",\"detail\":" + (settings->detail ? "true" : "false") + "}";
  no_store(message);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

// The baseline: the whole request body has been read by the time the handler
// runs; the answer is small and immediate, like the shell's reply to a call.
void on_echo(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) noexcept {
  if (!is_post(message)) return;
  static constexpr std::string_view answer = "{\"ok\":true}";
  no_store(message);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, answer.data(),
                                   answer.size());
}

void on_results(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                gpointer) noexcept {
  if (!is_post(message)) return;
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  // One report per line; control characters from the page are not passed on.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') c = ' ';
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  no_store(message);
  soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
}

void isolate(SoupServer*, SoupServerMessage* message, gpointer) noexcept {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cross-Origin-Opener-Policy", "same-origin");
  soup_message_headers_replace(headers, "Cross-Origin-Embedder-Policy", "require-corp");
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

bool parse_count(const char* text, unsigned long* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 0;
  std::string root = TEVANI_BENCH_BRIDGE_PAGE;
  Settings settings;
  bool usable = true;
  for (int i = 1; i < argc && usable; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      usable = false;
      break;
    }
    if (option == "--port") {
      usable = parse_count(argv[i + 1], &port) && port <= 65535;
    } else if (option == "--root") {
      root = argv[i + 1];
    } else if (option == "--small") {
      usable = parse_count(argv[i + 1], &settings.small);
    } else if (option == "--large") {
      usable = parse_count(argv[i + 1], &settings.large);
    } else if (option == "--detail") {
      settings.detail = std::string_view(argv[i + 1]) == "1";
    } else {
      usable = false;
    }
  }
  if (!usable || port == 0) {
    std::fprintf(stderr, "usage: %s --port N [--root DIR] [--small N] [--large N] [--detail 0|1]\n",
                 argv[0]);
    return 2;
  }
  std::string error;
  auto server = tevani::devserver::StaticServer::start(root, static_cast<unsigned>(port), &error);
  if (!server) {
    std::fprintf(stderr, "bridge server: cannot listen on 127.0.0.1:%lu: %s\n", port,
                 error.c_str());
    return 1;
  }
  g_signal_connect(server->soup(), "request-read", G_CALLBACK(isolate), nullptr);
  soup_server_add_handler(server->soup(), "/config", on_config, &settings, nullptr);
  soup_server_add_handler(server->soup(), "/echo", on_echo, nullptr, nullptr);
  soup_server_add_handler(server->soup(), "/results", on_results, nullptr, nullptr);
  std::printf("listening http://127.0.0.1:%u/ %s\n", server->port(), root.c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
