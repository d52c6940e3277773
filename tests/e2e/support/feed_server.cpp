/*
 * Answers HTTPS requests on loopback from a table of paths that the test fills in while the server
 * runs on its own thread. Construction makes an authority and a server certificate signed by it,
 * then starts listening on the loop's thread. The table and the request counts are shared between
 * the two threads under one mutex, and a request works on its own copy of the answer. A plain
 * answer goes out whole; a streamed one is driven by libsoup's wrote-chunk signal, each written
 * piece queueing the next until the end.
 */
#include "feed_server.hpp"

#include <libsoup/soup.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tevani::e2e {

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What is left to send of a streamed answer; lives as long as its message.
struct Stream {
  FeedServer::Answer answer;
  std::size_t left;
  bool ended = false;
};

// Queues the next piece, or ends the body (chunked) or the connection (a
// length was announced) when none is left.
void send_next(SoupServerMessage* message, Stream* stream) {
  if (stream->ended) return;
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // With times 3, the call from on_request leaves 2, the next two signals leave 1 and 0, and the
  // third signal ends the answer.
  if (stream->left > 0) {
    --stream->left;
    soup_message_body_append(body, SOUP_MEMORY_COPY, stream->answer.body.data(),
                             stream->answer.body.size());
  } else if (!stream->answer.announced) {
    stream->ended = true;
    soup_message_body_complete(body);
  } else {
    stream->ended = true;
    // Both directions are shut without completing the body, so the client sees the connection end;
    // the socket may already be gone.
    if (GSocket* socket = soup_server_message_get_socket(message))
      g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    return;
  }
  // libsoup pauses a message whose body has run out of chunks, so an append or a completion must
  // be followed by this.
  soup_server_message_unpause(message);
}

void on_wrote_chunk(SoupServerMessage* message, gpointer data) noexcept {
  send_next(message, static_cast<Stream*>(data));
}

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer data) noexcept {
  auto* feed = static_cast<FeedServer*>(data);
  // A copy taken under the lock, so the test may change the table while this answer is still being
  // sent.
  auto answer = feed->answer(path);
  soup_server_message_set_status(message, answer.status, nullptr);
  if (answer.times == 0) {
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                     answer.body.data(), answer.body.size());
    return;
  }
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // The announced length is sent unchecked: 3 pieces of 10 bytes announced as 100 give 30 bytes
  // and then a cut.
  if (answer.announced)
    soup_message_headers_set_content_length(headers, static_cast<goffset>(*answer.announced));
  else
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  // Sent pieces are dropped, so a long stream costs the server no memory.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
  const std::size_t times = answer.times;
  auto owned = std::make_unique<Stream>(Stream{std::move(answer), times});
  Stream* stream = owned.get();
  // The message now owns the stream and deletes it when it is finalized, so the raw pointer given
  // to the signal below stays valid.
  g_object_set_data_full(
      G_OBJECT(message), "tevani-stream", owned.release(),
      [](gpointer owned_stream) noexcept { delete static_cast<Stream*>(owned_stream); });
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
  // The signal fires only after a write, so the first piece has to be queued here.
  send_next(message, stream);
}

}  // namespace

FeedServer::FeedServer(const std::filesystem::path& folder, unsigned port)
    : port_(port), authority_(folder / "authority.pem") {
  std::filesystem::create_directories(folder);
  const std::string d = folder.string();
  // The authority comes first because its key signs the server's request; -nodes leaves the keys
  // unencrypted, so no passphrase is asked for.
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=TevaniTestAuthority -keyout " +
      d + "/authority.key -out " + d + "/authority.pem");
  run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " +
      d + "/server.csr");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(folder / "server.ext")
      << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/authority.pem -CAkey " + d +
      "/authority.key -CAcreateserial -days 30 -extfile " + d + "/server.ext -out " + d +
      "/server.pem");

  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_files(
      (folder / "server.pem").c_str(), (folder / "server.key").c_str(), &error);
  if (certificate == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("feed certificate: " + message);
  }
  const std::string failure = loop_.start(
      [this, certificate]() -> std::string {
        server_ = soup_server_new("tls-certificate", certificate, nullptr);
        g_object_unref(certificate);
        soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
        GInetAddress* host = g_inet_address_new_from_string("127.0.0.1");
        GSocketAddress* address = g_inet_socket_address_new(host, static_cast<guint16>(port_));
        g_object_unref(host);
        GError* problem = nullptr;
        const bool listening =
            soup_server_listen(server_, address, SOUP_SERVER_LISTEN_HTTPS, &problem);
        g_object_unref(address);
        // An empty string means success to the check after start; any other text is the reason put
        // into the exception.
        if (listening) return "";
        std::string why = problem->message;
        g_error_free(problem);
        return why;
      },
      [this] {
        soup_server_disconnect(server_);
        g_object_unref(server_);
      });
  if (!failure.empty())
    throw std::runtime_error("feed server on port " + std::to_string(port) + ": " + failure);
}

FeedServer::~FeedServer() { stop(); }

void FeedServer::stop() { loop_.stop(); }

std::string FeedServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void FeedServer::serve(const std::string& path, unsigned status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = {status, std::move(body), 0, std::nullopt};
}

void FeedServer::stream(const std::string& path, std::string chunk, std::size_t times,
                        std::optional<std::uint64_t> announced) {
  std::lock_guard lock(mutex_);
  // With times 0 this would be a plain answer, and announced would be ignored.
  answers_[path] = {200, std::move(chunk), times, announced};
}

std::size_t FeedServer::requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  return requests_[path];
}

FeedServer::Answer FeedServer::answer(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so a path without an answer, which gets an empty 404, counts too.
  ++requests_[path];
  auto found = answers_.find(path);
  return found != answers_.end() ? found->second : Answer{};
}

std::string sign_package(const std::filesystem::path& package, const std::string& trusted_comment) {
  const auto signature = package.string() + ".minisig";
  // The paths and the comment stand in single quotes for the shell, so none of them may contain
  // one.
  run(std::string("minisign -S -s '") + TEVANI_TEST_UPDATE_KEY + "' -m '" + package.string() +
      "' -x '" + signature + "' -t '" + trusted_comment + "'");
  return read_file(signature);
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace tevani::e2e
