// The demo's development server: serves the demo application on loopback
// and, given a certificate, the update feed on another port.
//   tevani-demo-server [--port N] [--root DIR]
//                      [--feed-port N --feed-certificate PEM --feed-key PEM]
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "static_server.hpp"
#include "update_feed.hpp"

int main(int argc, char** argv) {
  unsigned port = 8787;
  unsigned feed_port = 0;
  std::string root = TEVANI_DEMO_SITE;
  std::string certificate;
  std::string key;
  // Options are read as name and value pairs. A last name without a value is not looked at, so a
  // lone "--port" leaves 8787 in place.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--port") {
      port = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--root") {
      root = argv[i + 1];
    } else if (option == "--feed-port") {
      feed_port = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--feed-certificate") {
      certificate = argv[i + 1];
    } else if (option == "--feed-key") {
      key = argv[i + 1];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--port N] [--root DIR] [--feed-port N --feed-certificate PEM "
                   "--feed-key PEM]\n",
                   argv[0]);
      return 2;
    }
  }
  std::string error;
  auto server = tevani::devserver::StaticServer::start(root, port, &error);
  if (!server) {
    std::fprintf(stderr, "demo server: cannot listen on 127.0.0.1:%u: %s\n", port, error.c_str());
    return 1;
  }
  // Prints the port the server reports, not the one asked for, because port 0 lets the system
  // choose.
  std::printf("demo server: http://127.0.0.1:%u/ serving %s\n", server->port(), root.c_str());
  // Declared outside the block so that the feed lives as long as the main loop; it stays null when
  // no feed was asked for.
  std::unique_ptr<tevani::devserver::UpdateFeed> feed;
  // Port 0 means no feed, and a certificate or key given without a port is then ignored.
  if (feed_port != 0) {
    feed = tevani::devserver::UpdateFeed::start(feed_port, certificate, key, TEVANI_DEMO_VERSION,
                                                &error);
    if (!feed) {
      std::fprintf(stderr, "demo server: no update feed on 127.0.0.1:%u: %s\n", feed_port,
                   error.c_str());
      return 1;
    }
    std::printf("demo server: update feed on https://127.0.0.1:%u/, release %s\n", feed_port,
                TEVANI_DEMO_VERSION);
  }
  // Output to a pipe or file is buffered, and the loop below blocks, so without the flush a
  // waiting script would not see the addresses.
  std::fflush(stdout);
  // The null context is the default one, on which both servers were created. They accept requests
  // only while this loop runs, and nothing here quits it.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
}
