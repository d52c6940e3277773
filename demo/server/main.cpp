// The demo's development server: serves the demo application on loopback.
//   tevani-demo-server [--port N] [--root DIR]
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "static_server.hpp"

int main(int argc, char** argv) {
  unsigned port = 8787;
  std::string root = TEVANI_DEMO_SITE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") {
      port = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--root") {
      root = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--root DIR]\n", argv[0]);
      return 2;
    }
  }
  std::string error;
  auto server = tevani::devserver::StaticServer::start(root, port, &error);
  if (!server) {
    std::fprintf(stderr, "demo server: cannot listen on 127.0.0.1:%u: %s\n", port, error.c_str());
    return 1;
  }
  std::printf("demo server: http://127.0.0.1:%u/ serving %s\n", server->port(), root.c_str());
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
