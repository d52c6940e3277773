// libsoup adapter of the HTTPS client.
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/gtk/glib_error.hpp"
#include "platform/http.hpp"

namespace tevani::platform {
namespace {

// Deleter for the GObject references held in this file; unique_ptr does not call it for null.
template <class T>
struct Unref {
  void operator()(T* object) const noexcept { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref<T>>;

// Goes through unsigned char because std::tolower is undefined for negative values, which a plain
// char above 127 can be.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Gives the standard phrase for a status, such as "Not Found" for 404, and nothing for a code
// libsoup has no phrase for.
std::optional<std::string> http_reason_phrase(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  // libsoup answers "Unknown Error" for codes it does not know.
  if (phrase == nullptr || g_strcmp0(phrase, "Unknown Error") == 0) return std::nullopt;
  return std::string(phrase);
}

// Blocks the calling thread for the whole transfer. The body goes piece by piece to on_chunk and
// is never stored in the response, which carries only status, reason and headers. Either handler
// may be empty.
base::Result<HttpResponse> http_get(const HttpRequest& request, const HeadHandler& on_head,
                                    const ChunkHandler& on_chunk) {
  GError* error = nullptr;
  // The system's authorities as every GIO program sees them, wherever the
  // distribution keeps its bundle.
  Owned<GTlsDatabase> trust(request.trust_file
                                ? g_tls_file_database_new(request.trust_file->c_str(), &error)
                                : g_tls_backend_get_default_database(g_tls_backend_get_default()));
  // A trust file that cannot be loaded sets error; a missing default database does not, so that
  // case needs a message of its own.
  if (!trust)
    return error != nullptr ? std::unexpected(glib_error(error))
                            : base::fail("no TLS support available");
  // A session of its own on the calling thread: sessions belong to one thread.
  Owned<SoupSession> session(soup_session_new_with_options(
      "tls-database", trust.get(), "user-agent", request.user_agent.c_str(), nullptr));
  Owned<SoupMessage> message(soup_message_new("GET", request.url.c_str()));
  // libsoup returns null for a URL it cannot parse.
  if (!message) return base::fail("invalid URL: " + request.url);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : request.headers)
    soup_message_headers_replace(headers, name.c_str(), value.c_str());

  // Returns once the response head has arrived, with the body still to be read. An HTTP status
  // such as 404 is not an error here: it yields a stream like any other, and the caller judges the
  // status.
  Owned<GInputStream> body(soup_session_send(session.get(), message.get(), nullptr, &error));
  if (!body) return std::unexpected(glib_error(error));

  HttpResponse response;
  response.status = static_cast<int>(soup_message_get_status(message.get()));
  const char* reason = soup_message_get_reason_phrase(message.get());
  response.reason = reason != nullptr ? reason : "";
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
  const char* name = nullptr;
  const char* value = nullptr;
  // Names are stored in lower case, so "Content-Type" is found as "content-type" however the
  // server spelled it. When a field is repeated, the later value replaces the earlier one.
  while (soup_message_headers_iter_next(&iter, &name, &value))
    response.headers[lower(name)] = value;
  // A false answer from on_head skips the body but still counts as success: the caller gets the
  // head it has just seen.
  if (on_head && !on_head(response)) {
    g_input_stream_close(body.get(), nullptr, nullptr);
    return response;
  }
  std::vector<std::uint8_t> chunk(std::size_t{256} * 1024);
  while (true) {
    // A read may return fewer bytes than the 256 KiB buffer holds, so only 0 marks the end of the
    // body. On a negative result the call fails, although on_chunk may already have received
    // earlier pieces.
    const gssize read =
        g_input_stream_read(body.get(), chunk.data(), chunk.size(), nullptr, &error);
    if (read < 0) return std::unexpected(glib_error(error));
    if (read == 0) break;
    // The span points into the reused buffer and is overwritten by the next read, so on_chunk has
    // to copy what it wants to keep. Returning false ends the transfer early, again as a success.
    if (on_chunk && !on_chunk({chunk.data(), static_cast<std::size_t>(read)})) break;
  }
  g_input_stream_close(body.get(), nullptr, nullptr);
  return response;
}

}  // namespace tevani::platform
