/*
 * Serves one fixed JSON manifest over HTTPS on loopback and answers 404 for other paths. Starting
 * loads the certificate, builds the manifest once from the version and port, then registers the
 * handler and listens. The handler only reads those stored strings through a raw pointer to the
 * feed, so they are set before listening begins and the feed must outlive the serving.
 */
#include "update_feed.hpp"

#include <libsoup/soup.h>

#include <cstdio>

namespace tevani::devserver {
namespace {

constexpr const char* manifest_path = "/desktop/releases/latest.json";

void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
            gpointer data) noexcept {
  const auto* feed = static_cast<const UpdateFeed*>(data);
  // The string_view makes this a comparison of characters, not pointers. The query is passed
  // separately and plays no part.
  if (std::string_view(path) != manifest_path) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  const char* agent =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "User-Agent");
  std::printf("update feed: %s asked; the newest release is %s, so there is no update\n",
              agent != nullptr ? agent : "a client", feed->version().c_str());
  std::fflush(stdout);
  const std::string& body = feed->manifest();
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // The copy frees the response from depending on the feed's string while it is being sent.
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

}  // namespace

std::unique_ptr<UpdateFeed> UpdateFeed::start(unsigned port,
                                              const std::filesystem::path& certificate,
                                              const std::filesystem::path& key, std::string version,
                                              std::string* error) {
  GError* failure = nullptr;
  GTlsCertificate* identity =
      g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), &failure);
  // Loading comes first, so a bad certificate or key leaves nothing else to undo. Failures are
  // written straight to error, which must not be null.
  if (identity == nullptr) {
    *error = failure->message;
    g_error_free(failure);
    return nullptr;
  }
  std::unique_ptr<UpdateFeed> feed(new UpdateFeed());
  feed->version_ = std::move(version);
  // The release as the production feed describes it; its package is never
  // fetched, since the version is the one already running.
  const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/desktop/releases/";
  // The version is inserted as it stands, so it must hold nothing that JSON would need escaped.
  // "1.2.0" gives a package name of tevani-1.2.0.tar.gz. The URL carries the port as requested, so
  // it has to be a real one; main starts the feed only for a nonzero port.
  feed->manifest_ = "{\"version\": \"" + feed->version_ +
                    "\", \"notes\": \"The demo's release.\", \"url\": \"" + base + "tevani-" +
                    feed->version_ + ".tar.gz\", \"signature\": \"\"}\n";
  feed->server_ =
      soup_server_new("tls-certificate", identity, "server-header", "tevani-demo-feed", nullptr);
  // The server holds its own reference to the certificate by now, so the local one can go.
  g_object_unref(identity);
  // A null path registers the default handler, which is why the handler itself has to tell the
  // manifest from other paths.
  soup_server_add_handler(feed->server_, nullptr, answer, feed.get(), nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  // This option makes the listener speak TLS with the certificate given at construction.
  const gboolean listening =
      soup_server_listen(feed->server_, address, SOUP_SERVER_LISTEN_HTTPS, &failure);
  g_object_unref(address);
  if (!listening) {
    *error = failure->message;
    g_error_free(failure);
    return nullptr;
  }
  return feed;
}

UpdateFeed::~UpdateFeed() {
  if (server_ != nullptr) g_object_unref(server_);
}

}  // namespace tevani::devserver
