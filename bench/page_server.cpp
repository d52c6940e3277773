// The page server of bench/startup: serves bench/page on 127.0.0.1 and, when
// the page posts to /loaded from its load event, prints
//   loaded <CLOCK_MONOTONIC ns> <user agent>
// so the script times a load without any hook inside the measured programs.
//   tevani-bench-page-server --port N [--root DIR]
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "static_server.hpp"

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void on_loaded(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
               gpointer) noexcept {
  // Stamp first: the time the report reached us is the measurement.
  const long long received = monotonic_ns();
  if (g_strcmp0(soup_server_message_get_method(message), "POST") != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  const char* agent =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "User-Agent");
  std::printf("loaded %lld %s\n", received, agent != nullptr ? agent : "-");
  std::fflush(stdout);
  soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned port = 0;
  std::string root = TEVANI_BENCH_PAGE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") {
      port = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--root") {
      root = argv[i + 1];
    } else {
      port = 0;
      break;
    }
  }
  if (port == 0) {
    std::fprintf(stderr, "usage: %s --port N [--root DIR]\n", argv[0]);
    return 2;
  }
  std::string error;
  auto server = tevani::devserver::StaticServer::start(root, port, &error);
  if (!server) {
    std::fprintf(stderr, "page server: cannot listen on 127.0.0.1:%u: %s\n", port, error.c_str());
    return 1;
  }
  soup_server_add_handler(server->soup(), "/loaded", on_loaded, nullptr, nullptr);
  std::printf("listening http://127.0.0.1:%u/ %s\n", server->port(), root.c_str());
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
