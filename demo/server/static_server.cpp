/*
 * Answers GET and HEAD requests on loopback with the files of one folder. Starting creates the
 * libsoup server, registers the request handler with a raw pointer to the owning object, listens,
 * and records the actual port. Each request then goes first to the owner's observer, which may
 * redirect it, and otherwise to the path lookup, whose file is read afresh and sent whole.
 * Requests are handled on the GLib context, so nothing is served until its loop runs.
 */
#include "static_server.hpp"

#include <libsoup/soup.h>

#include <fstream>
#include <iterator>

namespace tevani::devserver {
namespace {

// The comparison is case-sensitive: "a.html" is sent as HTML, but "a.HTML" falls through to the
// generic binary type.
const char* content_type(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".json") return "application/json";
  if (extension == ".png") return "image/png";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The error_code overload reports a failed lookup as false. The throwing one could end the
// process, since the request handler is noexcept.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
            gpointer data) noexcept;

}  // namespace

std::optional<std::filesystem::path> StaticServer::resolve(const std::filesystem::path& root,
                                                           const std::string& request_path) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  std::filesystem::path relative = std::filesystem::path(request_path.substr(1)).lexically_normal();
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  const std::filesystem::path base = root / relative;
  // Order decides between matches: "/capture" tries capture, then capture/index.html, then
  // capture.html. A folder is not a regular file, so it falls through to its index.
  for (const std::filesystem::path& candidate :
       {base, base / "index.html", std::filesystem::path(base.string() + ".html")})
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

std::unique_ptr<StaticServer> StaticServer::start(std::filesystem::path root, unsigned port,
                                                  std::string* error) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<StaticServer> server(new StaticServer());
  server->root_ = std::move(root);
  server->server_ = soup_server_new("server-header", "tevani-devserver", nullptr);
  // The handler keeps this raw pointer, which stays valid when the unique_ptr is moved to the
  // caller. A route added for a longer path takes precedence over "/".
  soup_server_add_handler(server->server_, "/", handle, server.get(), nullptr);
  GError* failure = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  gboolean listening =
      soup_server_listen(server->server_, address, SoupServerListenOptions(0), &failure);
  g_object_unref(address);
  // Returning null also destroys the half-started object, whose destructor releases the soup
  // server.
  if (!listening) {
    if (error != nullptr) *error = failure->message;
    g_error_free(failure);
    return nullptr;
  }
  // Read back from the listener because a requested port of 0 is replaced by a free one. The
  // caller owns both the list and its URIs, hence the full free.
  GSList* uris = soup_server_get_uris(server->server_);
  if (uris != nullptr)
    server->port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

// Disconnecting first stops the listening even if something else still holds a reference to the
// soup server; its handler would otherwise use a destroyed object.
StaticServer::~StaticServer() {
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
}

namespace {

void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
            gpointer data) noexcept {
  auto* self = static_cast<StaticServer*>(data);
  const char* method = soup_server_message_get_method(message);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // The observer comes before the file lookup, so a redirect wins even where a file exists.
  // Requests refused for their method never reach it.
  if (auto target = self->notify(path)) {
    soup_server_message_set_redirect(message, SOUP_STATUS_FOUND, target->c_str());
    return;
  }
  auto file = StaticServer::resolve(self->root(), path);
  if (!file) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    // The literal outlives the response, so it needs no copy; 10 is its length without the
    // terminator.
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "not found\n", 10);
    return;
  }
  std::ifstream in(*file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps clients from reusing a stored response, so an edited file shows on the next load.
  soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control",
                              "no-store");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // Copied because body is destroyed on return, before libsoup has finished sending the response.
  soup_server_message_set_response(message, content_type(*file), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

}  // namespace

}  // namespace tevani::devserver
